#!/usr/bin/env bash
# A bounded fuzz run over state loading: builds the libFuzzer targets with
# clang and AddressSanitizer on all of the code (ours and JUCE's) in
# build/fuzz, then runs both side by side for a fixed time:
#   state_fuzzer       the processor's setStateInformation, from the seed
#                      blocks in tests/state/fuzz/seeds;
#   vst3_state_fuzzer  the built module's IComponent::setState and the
#                      controller's setComponentState, so JUCE's VST3 client
#                      and its private section (the bypass switch) too, from
#                      tests/state/fuzz/vst3-seeds.
# Inputs that grew the coverage are kept for the next run in
# build/fuzz/state-corpus and build/fuzz/vst3-state-corpus; a failing input is written to build/fuzz/<target>-crash-... (or
# -timeout-, -oom-, -leak-) and ends the run with an error. Each target's
# output is in build/fuzz/<target>.log; its final figures are printed.
# Usage: scripts/fuzz-state.sh [seconds, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
scripts/deps.sh clang libclang-rt-14-dev libgtest-dev

build=build/fuzz
source scripts/build-env.sh
cmake --preset fuzz >/dev/null
cmake --build "$build" --target state_fuzzer vst3_state_fuzzer -j "$jobs"

fuzz() {
    local target="$1" corpus="$build/$2" dict="$3" seeds="$4"
    mkdir -p "$corpus"
    # The module under test is the instrumented one of this build, whatever NIMBREL_BUNDLE says.
    env -u NIMBREL_BUNDLE "$build/tests/state/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -dict="$dict" -artifact_prefix="$build/$target-" -print_final_stats=1 \
        "$corpus" "$seeds" >"$build/$target.log" 2>&1
}

fuzz state_fuzzer state-corpus tests/state/fuzz/state.dict tests/state/fuzz/seeds &
processor_run=$!
fuzz vst3_state_fuzzer vst3-state-corpus tests/state/fuzz/vst3_state.dict tests/state/fuzz/vst3-seeds &
module_run=$!

status=0
for run in "processor_run state_fuzzer" "module_run vst3_state_fuzzer"; do
    set -- $run
    if wait "${!1}"; then
        echo "== $2: passed"
        grep -E '^(#[0-9]+.*DONE|Done [0-9]+ runs|stat::)' "$build/$2.log" || true
    else
        status=1
        echo "== $2: FAILED (the whole output: $build/$2.log)"
        tail -n 40 "$build/$2.log"
    fi
done
exit $status
