#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it into a scratch root with
# dpkg -x and checks that what it installs runs from there: the contents and
# dependencies, twkstat on a TWK_CONF.SYS, the PKZIP stand-in from its
# installed place, the door's start-up up to the missing-drop-file exit, and
# a remote call on standard input that the caller declines.
# Usage: scripts/check-package.sh [BUILD-DIR]   (default build-package)
# Skips (exit 0) when the dpkg tools are missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
for tool in dpkg-deb cpack; do
  command -v "$tool" >/dev/null || { echo "check-package: skipped, no $tool"; exit 0; }
done

build=${1:-build-package}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target twkdoor twkstat mkbbs >/dev/null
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

# What the package holds and needs.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in usr/bin/twkdoor usr/bin/twkstat usr/lib/twkdoor/bin/PKZIP usr/lib/twkdoor/bin/PKARC \
         usr/lib/twkdoor/bin/LHARC usr/lib/twkdoor/bin/DSZ usr/lib/twkdoor/bin/dos-common.sh \
         usr/share/man/man1/twkdoor.1 usr/share/man/man1/twkstat.1; do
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
for p in PKZIP PKARC LHARC DSZ; do [ -x "$standins/$p" ] || fail "$p is not executable"; done
if command -v man >/dev/null; then
  for page in twkdoor twkstat; do
    warnings=$(MANWIDTH=80 man -l "$inst/usr/share/man/man1/$page.1" 2>&1 >/dev/null || true)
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
"$build/bin/mkbbs" "$scratch/stat.txt" "$work" >/dev/null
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

# A remote caller on standard input and output who declines the door.
work="$scratch/bbs"
mkdir -p "$work/TWK"
cat >"$scratch/bbs.txt" <<'EOF'
area 1 "Local Chat" tag=LOCAL_CHAT
user 0 name="Sam Sysop"
user 1 name="JOHN SMITH"
caller first=JOHN last=SMITH baud=9600 port=1 ansi=0 level=100 minutes=60 record=1
message area=1 from="Sam Sysop" to="JOHN SMITH" subject="Hello" text="Hello John.\r"
EOF
"$build/bin/mkbbs" "$scratch/bbs.txt" "$work" >/dev/null
# The caller types N once the question is on his screen (the door drops
# what was typed before it), and keeps the line open, as a connection would.
question="Do you want to use the Tarnwick (Y/N) ? "
mkfifo "$scratch/line"
(
  for _ in $(seq 300); do grep -qF "$question" "$scratch/call.out" 2>/dev/null && break; sleep 0.1; done
  printf N; exec sleep 60
) >"$scratch/line" &
caller=$!
set +e
(cd "$work" && PATH="$standins:$PATH" DOS_ROOT="$work" FOSSIL_CONSOLE=none \
  timeout 30 "$bin/twkdoor" <"$scratch/line" >"$scratch/call.out" 2>"$scratch/call.err")
code=$?
set -e
kill "$caller" 2>/dev/null || true
grep -qF "${question}N" "$scratch/call.out" && [ $code -eq 0 ] ||
  { tr -d '\033' <"$scratch/call.out" | tail -c 600; cat "$scratch/call.err";
    fail "declined call: exit $code, expected 0"; }
[ -z "$(ls "$work" | grep -i '\.vlt$')" ] || fail "bundle files left after a declined call"
pass "remote call on stdio, declined (exit 0)"

if [ $failures -ne 0 ]; then
  echo "check-package: $failures check(s) failed"
  exit 1
fi
echo "check-package: the package installs and runs"
