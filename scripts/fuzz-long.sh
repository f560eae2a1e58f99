#!/usr/bin/env bash
# Runs every fuzz target for a long time: SECONDS per target (default one
# hour), two at a time unless FUZZ_JOBS says otherwise.  The corpora kept in
# build-fuzz/fuzz-corpus grow with every run and seed the next short run.
# Usage: scripts/fuzz-long.sh [SECONDS]
set -euo pipefail
export FUZZ_SECONDS=${1:-3600}
export FUZZ_JOBS=${FUZZ_JOBS:-2}
exec "$(dirname "$0")/fuzz-short.sh"
