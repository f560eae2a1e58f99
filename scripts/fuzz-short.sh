#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz, writes their seed corpora with
# the host-BBS writer, and runs every target for a bounded time.
# A crash leaves its input in build-fuzz/fuzz-crashes/ and fails the run.
#   FUZZ_SECONDS  seconds per target (default 25)
#   FUZZ_JOBS     targets run at once (default 4, fewer on a smaller machine)
#   FUZZ_TARGETS  names to run (default: every fuzz_* target)
# Reproduce a crash: build-fuzz/bin/fuzz_<target> build-fuzz/fuzz-crashes/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-25}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores < 4 ? cores : 4))}

# clang, libFuzzer's runtime and the symbolizer for readable crash reports.
missing=()
for p in clang libclang-rt-dev llvm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "fuzz: installing ${missing[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  elif ! command -v clang++ >/dev/null; then
    echo "fuzz: skipped, clang++ is not installed"; exit 0
  fi
fi

build="$(pwd)/build-fuzz"     # absolute: the targets change directory
CC=clang CXX=clang++ cmake -S . -B "$build" -DTWK_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$build/bin/fuzz_seeds" "$seeds"
mkdir -p "$build/fuzz-corpus" "$build/fuzz-crashes" "$build/fuzz-logs"

targets=${FUZZ_TARGETS:-$(cd "$build/bin" && ls fuzz_* | grep -v '^fuzz_seeds$' | sed 's/^fuzz_//')}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
symbolizer=$(command -v llvm-symbolizer || ls /usr/bin/llvm-symbolizer-* 2>/dev/null | head -n 1 || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

# One target: its kept corpus grows run by run; the seeds are read too.
run_target() {
  local t=$1 corpus="$build/fuzz-corpus/$1" seed="$seeds/$1"
  mkdir -p "$corpus" "$seed"
  if "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -dict="$(pwd)/fuzz/parts.dict" -print_final_stats=1 \
       -artifact_prefix="$build/fuzz-crashes/$t-" "$corpus" "$seed" \
       >"$build/fuzz-logs/$t.log" 2>&1; then
    echo "fuzz: $t clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-logs/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $t CRASHED; log $build/fuzz-logs/$t.log:"
    grep -E 'ERROR|SUMMARY|#[0-9]+ .* in |Test unit written' "$build/fuzz-logs/$t.log" | head -20
    return 1
  fi
}

failed=0 running=0
declare -A pids
for t in $targets; do
  run_target "$t" & pids[$t]=$!
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then wait -n || failed=$((failed + 1)); running=$((running - 1)); fi
done
while [ $running -gt 0 ]; do wait -n || failed=$((failed + 1)); running=$((running - 1)); done
count=$(wc -w <<<"$targets")
echo "fuzz: $count targets, $((count - failed)) clean, $failed crashed (${seconds}s each)"
[ $failed -eq 0 ]
