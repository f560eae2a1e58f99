#!/usr/bin/env bash
# Builds the Debian package with CPack, checks it with lintian (no error
# allowed), unpacks it into a scratch root with dpkg -x and checks that what
# it installs runs from there: the contents and dependencies, mkbbs and
# twkstat on a TWK_CONF.SYS, the PKZIP stand-in from its installed place,
# the door's start-up up to the missing-drop-file exit, and two remote calls
# on standard input: one declined, one that packs mail.
# Usage: scripts/check-package.sh [BUILD-DIR]   (default build-package: a
# Release build without the test suite, warnings not stopping it, as a
# packager builds it)
# Skips (exit 0) when the dpkg tools are missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for tool in dpkg-deb cpack; do
  command -v "$tool" >/dev/null || { echo "check-package: skipped, no $tool"; exit 0; }
done

build=${1:-build-package}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTWK_WERROR=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target twkdoor twkstat mkbbs compressed_docs >/dev/null
build=$(cd "$build" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/twkpkg.XXXXXX")
trap '/bin/rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; echo "check-package: cpack failed"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
echo "check-package: built $(basename "$deb")"

# pass prints ok only when no check failed since the previous pass.
failures=0 reported=0
fail() { echo "check-package: FAIL: $*"; failures=$((failures + 1)); }
pass() { [ $failures -eq $reported ] && echo "check-package: ok: $*"; reported=$failures; }

# Debian's own checks: copyright, changelog, compressed pages, stripped
# programs, the maintainer and the fields.
if command -v lintian >/dev/null; then
  if lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1; then
    grep -v 'running with root privileges' "$scratch/lintian.log" || true
    pass "lintian shows no error"
  else
    cat "$scratch/lintian.log"
    fail "lintian found errors"
  fi
else
  fail "lintian is not installed (scripts/packages.sh lists it with the test packages)"
fi

# What the package holds and needs.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in usr/bin/twkdoor usr/bin/twkstat usr/bin/mkbbs usr/lib/twkdoor/bin/PKZIP usr/lib/twkdoor/bin/PKARC \
         usr/lib/twkdoor/bin/LHARC usr/lib/twkdoor/bin/DSZ usr/lib/twkdoor/bin/UNPACK usr/lib/twkdoor/bin/dos-common.sh \
         usr/share/man/man1/twkdoor.1.gz usr/share/man/man1/twkstat.1.gz usr/share/man/man1/mkbbs.1.gz \
         usr/share/doc/twkdoor/copyright usr/share/doc/twkdoor/changelog.Debian.gz \
         usr/share/doc/twkdoor/sample-bbs.txt; do
  grep -qx "\./$f" <<<"$contents" || fail "package lacks /$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for p in zip unzip arc nomarch jlha-utils lhasa lrzsz; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p ($depends)"
done
pass "contents and Depends ($depends)"

inst="$scratch/root"
dpkg -x "$deb" "$inst"
bin="$inst/usr/bin"
standins="$inst/usr/lib/twkdoor/bin"
for p in PKZIP PKARC LHARC DSZ UNPACK; do [ -x "$standins/$p" ] || fail "$p is not executable"; done
if command -v man >/dev/null; then
  for page in twkdoor twkstat mkbbs; do
    warnings=$(MANWIDTH=80 man -l "$inst/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "$page(1) renders with warnings: $warnings"
  done
fi

# twkstat: 255 without TWK_CONF.SYS, a report with one.
work="$scratch/stat"
mkdir -p "$work"
set +e
(cd "$work" && "$bin/twkstat" >"$scratch/stat.out" 2>&1); code=$?
set -e
[ $code -eq 255 ] && [ ! -s "$scratch/stat.out" ] || fail "twkstat without TWK_CONF.SYS: exit $code"
cat >"$scratch/stat.txt" <<'EOF'
conf name="JOHN SMITH" areas=1,2,3 packer=3 protocol=3 point=7 read-total=512 out=14 in=2
EOF
"$bin/mkbbs" "$scratch/stat.txt" "$work" >/dev/null
set +e
out=$(cd "$work" && "$bin/twkstat"); code=$?
set -e
expected=$'\nTWK Statistics...\n\n  7 JOHN SMITH               3 Areas,   2 In  14 Out,   512 Read, Last=00000000'
[ $code -eq 0 ] && [ "$out" = "$expected" ] || fail "twkstat report (exit $code): $(printf %q "$out")"
pass "twkstat"

# The PKZIP stand-in from its installed place, found through PATH.
work="$scratch/zip"
mkdir -p "$work"
printf 'mail\r\n' >"$work/BAT1MAIL.VLT"
printf 'idx' >"$work/MAIL1IDX.VLT"
set +e
(cd "$work" && PATH="$standins:$PATH" PKZIP -a BAT1MAIL 'BAT1*.VLT' '????1*.VLT' >"$scratch/zip.out" 2>&1)
code=$?
set -e
[ $code -eq 0 ] && unzip -Z1 "$work/BAT1MAIL.ZIP" 2>/dev/null | grep -qx MAIL1IDX.VLT ||
  { cat "$scratch/zip.out"; fail "installed PKZIP (exit $code)"; }
pass "installed PKZIP"

# The door's start-up in an empty directory ends at the missing drop file;
# with no console chosen its message goes to standard error.
work="$scratch/empty"
mkdir -p "$work"
set +e
(cd "$work" && unset FOSSIL_CONSOLE && PATH="$standins:$PATH" timeout 30 "$bin/twkdoor" </dev/null >"$scratch/door.out" 2>&1)
code=$?
set -e
[ $code -eq 12 ] && grep -qF "There is no 'DorInfo1.Def' file!" "$scratch/door.out" ||
  { cat "$scratch/door.out"; fail "twkdoor without a drop file: exit $code, expected 12"; }
pass "twkdoor start-up (exit 12 without a drop file)"

# play_caller OUT PROMPT KEY...: the caller's side of a call on standard
# input: waits for each PROMPT to show in OUT after the previous key (the
# door drops what is typed before it asks), types KEY, and keeps the line
# open afterwards, as a connection would.
play_caller() {
  local out=$1 offset=0 prompt key found; shift
  while [ $# -ge 2 ]; do
    prompt=$1 key=$2 found=""; shift 2
    for _ in $(seq 300); do
      tail -c +"$((offset + 1))" "$out" 2>/dev/null | grep -qF -- "$prompt" && { found=1; break; }
      sleep 0.1
    done
    [ -n "$found" ] || break
    offset=$(stat -c %s "$out")
    printf '%b' "$key"
  done
  exec sleep 60
}

# call_door NAME DIR PROMPT KEY...: a remote call at 9600 bit/s on standard
# input and output, run from the installed files; sets code.
call_door() {
  local name=$1 dir=$2; shift 2
  mkfifo "$scratch/$name.line"
  play_caller "$scratch/$name.out" "$@" >"$scratch/$name.line" &
  local caller=$!
  set +e
  (cd "$dir" && PATH="$standins:$PATH" DOS_ROOT="$dir" FOSSIL_CONSOLE=none \
    timeout 60 "$bin/twkdoor" <"$scratch/$name.line" >"$scratch/$name.out" 2>"$scratch/$name.err")
  code=$?
  set -e
  kill "$caller" 2>/dev/null || true
}
show_call() { tr -d '\033' <"$scratch/$1.out" | tail -c 800; cat "$scratch/$1.err"; }

# A new caller who declines the door.
bbs_text='area 1 "Local Chat" tag=LOCAL_CHAT
area 2 "Computers" tag=COMPUTERS
user 0 name="Sam Sysop"
user 1 name="JOHN SMITH"
caller first=JOHN last=SMITH baud=9600 port=1 ansi=0 level=100 minutes=60 record=1
message area=1 from="Sam Sysop" to="JOHN SMITH" subject="Hello" text="Hello John.\r"
message area=2 from="Alice Walker" to="All" subject="Computers" text="A message.\r"'
work="$scratch/declined"
mkdir -p "$work/TWK"
"$bin/mkbbs" <(printf '%s\n' "$bbs_text") "$work" >/dev/null
question="Do you want to use the Tarnwick (Y/N) ? "
call_door declined "$work" "$question" N
grep -qF "${question}N" "$scratch/declined.out" && [ $code -eq 0 ] ||
  { show_call declined; fail "declined call: exit $code, expected 0"; }
[ -z "$(ls "$work" | grep -i '\.vlt$')" ] || fail "bundle files left after a declined call"
pass "remote call on stdio, declined (exit 0)"

# A configured caller packs his mail with the installed PKZIP; the sysop
# defers downloads, so the archive stays.  Then twkstat counts the call.
work="$scratch/packed"
mkdir -p "$work/TWK"
"$bin/mkbbs" <(printf '%s\nconf name="JOHN SMITH" areas=1,2 packer=2 protocol=3 point=1\nsetup "DEFER"\n' "$bbs_text") \
  "$work" >/dev/null
call_door packed "$work" "Continue... " '\r' "(Y/N/L) " Y "Mailbag to Upload ? (Y/N) " N \
  "Last Message Number Read\" to 2 ? (Y/N) " Y
members=$(unzip -Z1 "$work/BAT1MAIL.ZIP" 2>/dev/null | sort | tr '\n' ' ')
[ $code -eq 1 ] && [ "$members" = "AREAS1.VLT BAT1MAIL.VLT MAIL1IDX.VLT SUMMARY1.VLT USER1.VLT " ] ||
  { show_call packed; fail "packed call: exit $code, expected 1; archive holds: $members"; }
grep -qF "TWK **DOWNLOAD** User Defered D/L - 2 Messages" "$work/SYSTEM.LOG" ||
  fail "packed call: no deferred-download line in SYSTEM.LOG"
[ -z "$(ls "$work" | grep -i '\.vlt$')" ] || fail "bundle files left after the packed call"
out=$(cd "$work" && "$bin/twkstat")
grep -qE '^  1 JOHN SMITH +2 Areas,   0 In   1 Out,     2 Read, Last=[0-9a-f]{8}$' <<<"$out" ||
  fail "twkstat after the packed call: $(printf %q "$out")"
pass "remote call on stdio, packed with PKZIP and deferred (exit 1), counted by twkstat"

if [ $failures -ne 0 ]; then
  echo "check-package: $failures check(s) failed"
  exit 1
fi
echo "check-package: the package installs and runs"
