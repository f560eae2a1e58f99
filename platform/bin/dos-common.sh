# Shared by the archiver and DSZ stand-ins: DOS paths and DOS wildcards.
# Sourced, not run.

# dos_to_host PATH: "\" and "/" separate, a drive prefix is dropped, a path
# that begins with one separator lies below $DOS_ROOT ("/" when unset), two
# separators mean an absolute host path.  Existing components are matched
# case-insensitively when the exact name is missing.
dos_to_host() {
  local p=${1//\\//}
  [[ $p =~ ^[A-Za-z]: ]] && p=${p:2}
  local base
  if [[ $p == //* ]]; then base=/; p=${p#//}
  elif [[ $p == /* ]]; then base=${DOS_ROOT:-/}; p=${p#/}
  else base=.; fi
  local IFS=/ part out=$base
  for part in $p; do
    [ -z "$part" ] && continue
    if [ ! -e "$out/$part" ]; then
      local match
      match=$(find "$out" -maxdepth 1 -mindepth 1 -iname "$part" -printf '%f\n' 2>/dev/null | head -n 1)
      [ -n "$match" ] && part=$match
    fi
    out="$out/$part"
  done
  printf '%s\n' "${out#./}"
}

# dos_glob PATTERN: the 8.3 files that a DOS pattern matches,
# case-insensitively, one per line.  The pattern's last component is the
# wildcard; a directory in front of it (DIR\*.*) is searched instead of the
# current directory and printed in front of each name (DIR/NAME).
dos_glob() {
  local pat=${1//\\//} dir="" glob="" c
  if [[ $pat == */* ]]; then dir=$(dos_to_host "${pat%/*}"); pat=${pat##*/}; fi
  for ((i = 0; i < ${#pat}; i++)); do
    c=${pat:i:1}
    if [[ $c =~ [A-Za-z] ]]; then glob+="[${c,}${c^}]"; else glob+=$c; fi
  done
  local f name
  shopt -s nullglob
  for f in ${dir:+"$dir"/}$glob; do
    name=${f##*/}
    [ -f "$f" ] && [[ $name =~ ^[^.]{1,8}(\.[^.]{0,3})?$ ]] && printf '%s\n' "$f"
  done
  shopt -u nullglob
}

# expand_file_list WORD...: every pattern expanded, one file a line, each
# once; fails when a pattern matches nothing.
expand_file_list() {
  local w any all=""
  for w in "$@"; do
    any=$(dos_glob "$w")
    if [ -z "$any" ]; then echo "$(basename "$0"): no file matches $w" >&2; return 1; fi
    all+="$any"$'\n'
  done
  printf '%s' "$all" | awk 'NF && !seen[$0]++'
}
