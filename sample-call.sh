#!/usr/bin/env bash
# The main job on the bundled sample BBS: installs what the door needs,
# builds it, writes the sample BBS (scripts/sample-bbs.txt) into
# scratch/sample-bbs with mkbbs, and starts a local call in this terminal as
# the sample caller JOHN SMITH (user record 1): the door asks its questions
# on this screen, packs his mail with the real archiver and leaves the
# archive in scratch/sample-bbs.  Run it again for a fresh BBS.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
cd "$root"
. scripts/packages.sh
ensure_packages $TWK_DOOR_PACKAGES

# A build of its own without the test suite (./run-tests.sh builds into
# build/ with it); one line of progress while it builds.  Half the cores, at
# most 8, so that the machine stays usable meanwhile (TWK_JOBS overrides).
build=build-sample
jobs=${TWK_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
[ -n "${TWK_JOBS:-}" ] || [ "$jobs" -le 8 ] || jobs=8
log="$build/build.log"
mkdir -p "$build"
show_progress() {
  local line percent=0
  while IFS= read -r line; do
    [[ $line =~ ^\[\ *([0-9]+)%\] ]] && percent=${BASH_REMATCH[1]}
    printf '\rbuilding the door in %s: %3s%%' "$build" "$percent"
  done
  echo
}
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTWK_WERROR=OFF &&
       cmake --build "$build" -j "$jobs"; } 2>&1 | tee "$log" | show_progress; then
  cat "$log"
  echo "sample-call: the build failed (its log: $log)"
  exit 1
fi

bbs="$root/scratch/sample-bbs"
rm -rf "$bbs"
mkdir -p "$bbs/TWK"                 # \TWK, where reply bundles land
"$build/bin/mkbbs" scripts/sample-bbs.txt "$bbs"

cd "$bbs"
unset FOSSIL_PORT0 FOSSIL_LINE TCNODE
export PATH="$root/platform/bin:$PATH"
export FOSSIL_CONSOLE=stdio         # the drop file says baud 0: a local call
export DOS_ROOT="$bbs"              # the drive root: \TWK is scratch/sample-bbs/TWK
set +e
"$root/$build/bin/twkdoor"
code=$?
set -e
echo
echo "twkdoor ended with exit code $code; the sample BBS is in $bbs"
# The bundle's archive, or, for a caller who takes a packet alone (the Kind
# of Mail Packet with a QWK id set), the packet's archive in TWKPKT1.
{ ls "$bbs" | grep -i -E '^bat.mail\.(zip|arc|lzh)$'
  [ -d "$bbs/TWKPKT1" ] && ls "$bbs/TWKPKT1" | sed 's|^|TWKPKT1/|'
} | sed 's/^/archive left for download: /' || true
exit 0
