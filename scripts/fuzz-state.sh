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
sanitize="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON -DNIMBREL_FUZZ=ON \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" >/dev/null
cmake --build "$build" --target state_fuzzer -j "$(nproc)"

mkdir -p "$build/state-corpus"

"$build/tests/state/state_fuzzer" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict=tests/state/fuzz/state.dict -artifact_prefix="$build/" -print_final_stats=1 \
    "$build/state-corpus" tests/state/fuzz/seeds
