#!/usr/bin/env bash
# nimbrel-render's readers of the files a user hands it, under libFuzzer and
# AddressSanitizer: render_input_fuzzer (tests/render/fuzz) reads each input
# as an INPUT (libsndfile, the lengths its header declares, the samples a
# FLAC stream holds, every frame) and as a --preset. It is built with clang in
# build/fuzz, as scripts/fuzz-state.sh builds the state fuzzers.
#
#   scripts/fuzz-render-input.sh
#       the fixed run CI makes, the fuzz build's CTest tests of the target
#       (`ctest --preset fuzz`, label fuzz; tests/render/CMakeLists.txt): the
#       inputs in tests/render/fuzz/regressions first, then -seed=1 and a fixed
#       number of runs (NIMBREL_FUZZ_RENDER_INPUT_RUNS, 200000) from the
#       checked-in seeds, in a fresh corpus; the same commit gets the same
#       verdict on any machine, fast or slow.
#   scripts/fuzz-render-input.sh explore [seconds, default 600]
#       exploratory: the regression inputs, then a fresh seed, by time, one
#       job per core, the corpus kept for the next run in
#       build/fuzz/render-input-corpus.
#
# A failing input is written to build/fuzz/render_input_fuzzer-crash-... (or
# -timeout-, -oom-, -leak-) and the run fails; once mended, put the input into
# tests/render/fuzz/regressions, so that every run replays it first. An
# exploration's output is in build/fuzz/render_input_fuzzer.log; its final
# figures are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=ci
if [ "${1:-}" = explore ]; then
    mode=explore
    shift
fi

# llvm: its llvm-symbolizer names the frames of a sanitizer's report, which
# the leak suppressions of the libraries' own leaks match by name.
scripts/deps.sh clang libclang-rt-14-dev llvm libgtest-dev

build=build/fuzz
source scripts/build-env.sh
cmake --preset fuzz >/dev/null
cmake --build "$build" --target render_input_fuzzer -j "$jobs"

# The regression inputs, and in the fixed mode the fixed run: CTest's tests.
if [ "$mode" = ci ]; then
    exec ctest --preset fuzz -R '^render_input_fuzzer\.' -j "$jobs"
fi
ctest --preset fuzz -R '^render_input_fuzzer\.regression\.' -j "$jobs" --no-tests=ignore

fuzzer="$build/tests/render/render_input_fuzzer"
fixtures=tests/render/fuzz
log="$build/render_input_fuzzer.log"
# The audio libraries' own leaks, each named there, are not the readers' faults.
export LSAN_OPTIONS="suppressions=$PWD/tests/render/fuzz/lsan.supp:print_suppressions=0"
options=(-timeout=10 -rss_limit_mb=2048 -max_len=65536 -dict="$PWD/$fixtures/render_input.dict"
         -artifact_prefix="$PWD/$build/render_input_fuzzer-" -print_final_stats=1)
corpus="$build/render-input-corpus"
mkdir -p "$corpus"
# Each job writes its own fuzz-<n>.log into the working folder: build/fuzz.
run=("$PWD/$fuzzer" -max_total_time="${1:-600}" -jobs="$jobs" -workers="$jobs" "${options[@]}" "$PWD/$corpus" "$PWD/$fixtures/seeds")

: >"$log"
if (cd "$build" && "${run[@]}") >>"$log" 2>&1; then
    echo "== render_input_fuzzer (explore): passed"
    grep -E '^(#[0-9]+.*DONE|Done [0-9]+ runs|stat::)' "$log" || true
else
    echo "== render_input_fuzzer (explore): FAILED (the whole output: $log)"
    tail -n 40 "$log"
    exit 1
fi
