#!/usr/bin/env bash
# Installs what the tests need, checks the folders' include order, builds
# every build (baseline, extended where this machine runs it, and
# AddressSanitizer+UBSan) and runs the whole suite on each.
# Usage: ./run-tests.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
ensure_packages
# The folders' layer order (README's Layout): cheap, so before any build.
python3 scripts/layer-check.py

jobs=$(nproc)
builds=(build)
configure() {   # dir, extra cmake arguments
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release "${@:2}" >/dev/null
  cmake --build "$1" -j "$jobs"
}
configure build -DTWK_ARCH=baseline
if scripts/extended-supported.sh; then
  configure build-extended -DTWK_ARCH=extended
  builds+=(build-extended)
else
  echo "extended build skipped: this compiler or CPU lacks the extended instruction set"
fi
configure build-sanitize -DTWK_ARCH=baseline -DTWK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
builds+=(build-sanitize)

status=0
for b in "${builds[@]}"; do
  echo "=== suite on $b"
  (cd "$b" && ctest -j "$jobs" --output-on-failure "$@" | tee ctest.log) || status=1
done
echo "=== fuzzing (every target for a bounded time)"
scripts/fuzz-short.sh || status=1
echo "=== package"
scripts/check-package.sh build || status=1
# A skipped test proves nothing: every one is named here, with its build.
echo "=== skipped tests"
skipped=$(for b in "${builds[@]}"; do
  grep -E '^[[:space:]]*[0-9]+ - .*\((Skipped|Not Run|Disabled)\)' "$b/ctest.log" | sed "s|^[[:space:]]*|$b: |" || true
done)
echo "${skipped:-none}"
exit $status
