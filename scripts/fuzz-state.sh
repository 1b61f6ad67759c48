#!/usr/bin/env bash
# A bounded fuzz run over the plug-in's state loading: builds the libFuzzer
# target with clang and AddressSanitizer on all of the code (ours and JUCE's)
# in build/fuzz, then feeds setStateInformation for a fixed time, starting
# from the seed blocks in tests/state/fuzz/seeds. Inputs that grew the
# coverage are kept in build/fuzz/state-corpus for the next run; a failing
# input is written to build/fuzz/ and ends the run with an error.
# Usage: scripts/fuzz-state.sh [seconds, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
scripts/deps.sh clang libclang-rt-14-dev libgtest-dev

build=build/fuzz
export CCACHE_BASEDIR="$PWD"
cmake --preset fuzz >/dev/null
cmake --build "$build" --target state_fuzzer -j "${NIMBREL_JOBS:-$(nproc)}"

mkdir -p "$build/state-corpus"

"$build/tests/state/state_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict=tests/state/fuzz/state.dict -artifact_prefix="$build/" -print_final_stats=1 \
    "$build/state-corpus" tests/state/fuzz/seeds
