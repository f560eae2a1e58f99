#!/usr/bin/env bash
# The telnet pump against a plain line: builds bench/telnet_bench.cpp
# against the build's libtwkcore.a and runs it (see the .cpp).
#
#     bench/telnet_bench.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mb=${2:-8}
runs=${3:-5}
cmake --build "$build" --target twkcore >/dev/null
c++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root" \
  -DTWK_BIN_DIR="\"$build/bin\"" -DTWK_SOURCE_DIR="\"$root\"" \
  "$root/bench/telnet_bench.cpp" "$root/tests/harness/telnet_client.cpp" "$build/libtwkcore.a" \
  -o "$build/telnet_bench"
exec "$build/telnet_bench" "$mb" "$runs"
