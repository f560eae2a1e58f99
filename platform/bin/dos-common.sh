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
# case-insensitively, one per line.  The pattern's directory part
# ("ID\", "\ID\", "C:\ID\"; none: the current directory) is resolved
# as dos_to_host resolves it and stands in front of every name found.
dos_glob() {
  local pat=${1//\\//} dir=""
  if [[ $pat == */* ]]; then
    dir=$(dos_to_host "${pat%/*}/"); pat=${pat##*/}
  elif [[ $pat =~ ^[A-Za-z]: ]]; then
    pat=${pat:2}
  fi
  local glob="" c i
  for ((i = 0; i < ${#pat}; i++)); do
    c=${pat:i:1}
    if [[ $c =~ [A-Za-z] ]]; then glob+="[${c,}${c^}]"; else glob+=$c; fi
  done
  local f prefix=""
  [ -n "$dir" ] && prefix="${dir%/}/"
  shopt -s nullglob
  for f in "$prefix"$glob; do
    [ -f "$f" ] && [[ ${f##*/} =~ ^[^.]{1,8}(\.[^.]{0,3})?$ ]] && printf '%s\n' "$f"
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

# check_members ARCHIVE FILE...: every file (by its name without the
# directory) is a member of ARCHIVE, whose member names come one a line on
# standard input.  Names compare whole, ignoring case, as DOS names do.
check_members() {
  local archive=$1 f listed
  shift
  listed=$(tr '[:lower:]' '[:upper:]')
  for f in "$@"; do
    f=${f##*/}
    grep -qxF -- "${f^^}" <<<"$listed" || { echo "$(basename "$0"): $f missing from $archive" >&2; return 1; }
  done
}

# give_umask_mode FILE: the mode a newly created file gets under the umask
# (0644 under 022), for archivers that leave their archive private.
give_umask_mode() {
  chmod -- "$(printf '%04o' $(( 0666 & ~$(umask) )))" "$1"
}
