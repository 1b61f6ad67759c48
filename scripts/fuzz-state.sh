#!/usr/bin/env bash
# Fuzzing of state loading: builds the libFuzzer targets with clang and
# AddressSanitizer on all of the code (ours and JUCE's) in build/fuzz:
#   state_fuzzer       the processor's setStateInformation, from the seed
#                      blocks in tests/state/fuzz/seeds;
#   vst3_state_fuzzer  the built module's IComponent::setState and the
#                      controller's setComponentState, so JUCE's VST3 client
#                      and its private section (the bypass switch) too, from
#                      tests/state/fuzz/vst3-seeds.
# Every run first replays each input in tests/state/fuzz/regressions/<target>,
# each in a process of its own, so that each one's verdict is its own. Then:
#
#   scripts/fuzz-state.sh check
#       The run CI makes, the same inputs and so the same verdict for a commit
#       on any machine: the fuzz build's CTest tests of the two targets
#       (`ctest --preset fuzz`, label fuzz; tests/state/CMakeLists.txt).
#       state_fuzzer: seed 1 and a fixed number of runs, from a fresh corpus of
#       the checked-in seeds and regression inputs. vst3_state_fuzzer: no
#       search of its own, as the module runs JUCE's message thread and timers
#       beside each input, whose coverage would steer the search differently
#       from one run to the next; it loads, once each, its seeds, its
#       regression inputs and every block of state_fuzzer's fixed corpus as a
#       whole component state.
#   scripts/fuzz-state.sh explore [seconds a target, default 600] [processes a target, default every core]
#       Exploration: by time, from fresh random seeds, in libFuzzer's fork
#       mode; the corpus grows in build/fuzz/<target>-corpus from run to run.
#       A failing input is copied into the target's regression folder, to be
#       committed with its fix.
#
# A failing input is also written to build/fuzz/<target>-crash-... (or
# -timeout-, -oom-, -leak-, or the vst3 target's -pair-with-previous) and ends
# the run with an error. An exploration's output is in build/fuzz/<target>.log,
# its final figures printed.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
case "$mode" in
    check) ;;
    explore) seconds="${2:-600}"; processes="${3:-$(nproc)}" ;;
    [0-9]*) mode=explore; seconds="$1"; processes="$(nproc)" ;;   # the older form: seconds alone
    *) echo "usage: scripts/fuzz-state.sh check | explore [seconds] [processes]" >&2; exit 2 ;;
esac

# llvm: its llvm-symbolizer names the frames of a sanitizer's report, which
# the leak suppressions of the libraries' own leaks match by name.
scripts/deps.sh clang libclang-rt-14-dev llvm libgtest-dev

build=build/fuzz
source scripts/build-env.sh
cmake --preset fuzz >/dev/null
cmake --build "$build" --target state_fuzzer vst3_state_fuzzer -j "$jobs"

# The regression inputs, and in check mode the fixed runs: CTest's tests.
state_tests='^(state|vst3_state)_fuzzer\.'
if [ "$mode" = check ]; then
    exec ctest --preset fuzz -R "$state_tests" -j "$jobs"
fi
ctest --preset fuzz -R "${state_tests}regression\." -j "$jobs"

declare -A seeds=([state_fuzzer]=tests/state/fuzz/seeds [vst3_state_fuzzer]=tests/state/fuzz/vst3-seeds)
declare -A dicts=([state_fuzzer]=tests/state/fuzz/state.dict [vst3_state_fuzzer]=tests/state/fuzz/vst3_state.dict)

explore() {
    local target="$1" program="$build/tests/state/$1" regressions="tests/state/fuzz/regressions/$1"
    local options=(-timeout=10 -rss_limit_mb=2048 -max_len=65536 -dict="${dicts[$target]}"
                   -artifact_prefix="$build/$target-" -print_final_stats=1)
    local corpus="$build/$target-corpus" status=0
    mkdir -p "$corpus"
    # The module under test is the instrumented one of this build, whatever NIMBREL_BUNDLE says.
    env -u NIMBREL_BUNDLE NIMBREL_FUZZ_ARTIFACTS="$build/$target-" "$program" "${options[@]}" \
        -max_total_time="$seconds" -fork="$processes" \
        "$corpus" "${seeds[$target]}" "$regressions" >>"$build/$target.log" 2>&1 || status=$?
    for find in "$build/$target"-{crash,timeout,oom,leak,pair-with-previous}*; do
        if [ -e "$find" ]; then cp "$find" "$regressions/" && echo "kept $find in $regressions" >>"$build/$target.log"; fi
    done
    return $status
}

targets=(state_fuzzer vst3_state_fuzzer)
declare -A runs
for target in "${targets[@]}"; do
    rm -f "$build/$target.log" "$build/$target"-{crash,timeout,oom,leak,pair-with-previous}*
    explore "$target" &
    runs[$target]=$!
done

status=0
for target in "${targets[@]}"; do
    if wait "${runs[$target]}"; then
        echo "== $target: passed"
        grep -E '^#[0-9]+.*(DONE|cov:)|^Done [0-9]+ runs|^stat::|^INFO: (fuzzed|exiting)' "$build/$target.log" \
            | grep -vE '^#[0-9]+.*(NEW|REDUCE|pulse|INITED)' | tail -n 12 || true
    else
        status=1
        echo "== $target: FAILED (the whole output: $build/$target.log)"
        tail -n 40 "$build/$target.log"
    fi
done
exit $status
