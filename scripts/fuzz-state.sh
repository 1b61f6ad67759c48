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
#       on any machine. state_fuzzer: seed 1 and a fixed number of runs, from a
#       fresh corpus of the checked-in seeds and regression inputs.
#       vst3_state_fuzzer: no search of its own, as the module runs JUCE's
#       message thread and timers beside each input, whose coverage would steer
#       the search differently from one run to the next; it loads, once each,
#       its seeds, its regression inputs and every block of state_fuzzer's
#       fixed corpus as a whole component state.
#   scripts/fuzz-state.sh explore [seconds a target, default 600] [processes a target, default every core]
#       Exploration: by time, from fresh random seeds, in libFuzzer's fork
#       mode; the corpus grows in build/fuzz/<target>-corpus from run to run.
#       A failing input is copied into the target's regression folder, to be
#       committed with its fix.
#
# A failing input is also written to build/fuzz/<target>-crash-... (or
# -timeout-, -oom-, -leak-, or the vst3 target's -pair-with-previous) and ends
# the run with an error. Each target's output is in build/fuzz/<target>.log;
# its final figures are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
case "$mode" in
    check) ;;
    explore) seconds="${2:-600}"; processes="${3:-$(nproc)}" ;;
    [0-9]*) mode=explore; seconds="$1"; processes="$(nproc)" ;;   # the older form: seconds alone
    *) echo "usage: scripts/fuzz-state.sh check | explore [seconds] [processes]" >&2; exit 2 ;;
esac

# The inputs the fixed run makes: about a minute on one core of CI's machine.
check_runs_state_fuzzer=60000

scripts/deps.sh clang libclang-rt-14-dev libgtest-dev

build=build/fuzz
source scripts/build-env.sh
cmake --preset fuzz >/dev/null
cmake --build "$build" --target state_fuzzer vst3_state_fuzzer -j "$jobs"

# The fixed run lays out memory the same way each time: with the addresses
# random, libFuzzer's measure of stack depth (one of its coverage features)
# differs from one process to the next, and so would the inputs it goes on to
# try. setarch -R turns address randomisation off for the fuzz processes
# alone, where the system allows it.
fixed_addresses=()
if [ "$mode" = check ] && setarch -R true 2>/dev/null; then fixed_addresses=(setarch -R); fi

declare -A seeds=([state_fuzzer]=tests/state/fuzz/seeds [vst3_state_fuzzer]=tests/state/fuzz/vst3-seeds)
declare -A dicts=([state_fuzzer]=tests/state/fuzz/state.dict [vst3_state_fuzzer]=tests/state/fuzz/vst3_state.dict)

fuzz() {
    local target="$1" program="$build/tests/state/$1" regressions="tests/state/fuzz/regressions/$1"
    local options=(-timeout=10 -rss_limit_mb=2048 -max_len=65536 -dict="${dicts[$target]}"
                   -artifact_prefix="$build/$target-" -print_final_stats=1)
    # The module under test is the instrumented one of this build, whatever NIMBREL_BUNDLE says.
    local run=(env -u NIMBREL_BUNDLE NIMBREL_FUZZ_ARTIFACTS="$build/$target-" "${fixed_addresses[@]}" "$program")

    for input in "$regressions"/*; do
        if ! "${run[@]}" "${options[@]}" "$input" >>"$build/$target.log" 2>&1; then
            echo "regression input $input fails again" >>"$build/$target.log"
            return 1
        fi
    done
    echo "replayed $(ls "$regressions" | wc -l) regression inputs, each in its own process" >>"$build/$target.log"

    if [ "$mode" = check ] && [ "$target" = vst3_state_fuzzer ]; then
        # First byte 0: the block is a whole component state.
        local blocks="$build/$target-check-blocks" block
        rm -rf "$blocks" && mkdir -p "$blocks"
        for block in "$build/state_fuzzer-check-corpus"/*; do
            { printf '\0'; cat "$block"; } >"$blocks/${block##*/}"
        done
        "${run[@]}" "${options[@]}" -runs=0 "${seeds[$target]}" "$regressions" "$blocks" >>"$build/$target.log" 2>&1
    elif [ "$mode" = check ]; then
        local corpus="$build/$target-check-corpus" runs="check_runs_$target"
        rm -rf "$corpus" && mkdir -p "$corpus"
        "${run[@]}" "${options[@]}" -seed=1 -runs="${!runs}" -reload=0 \
            "$corpus" "${seeds[$target]}" "$regressions" >>"$build/$target.log" 2>&1
    else
        local corpus="$build/$target-corpus" status=0
        mkdir -p "$corpus"
        "${run[@]}" "${options[@]}" -max_total_time="$seconds" -fork="$processes" \
            "$corpus" "${seeds[$target]}" "$regressions" >>"$build/$target.log" 2>&1 || status=$?
        for find in "$build/$target"-{crash,timeout,oom,leak,pair-with-previous}*; do
            if [ -e "$find" ]; then cp "$find" "$regressions/" && echo "kept $find in $regressions" >>"$build/$target.log"; fi
        done
        return $status
    fi
}

targets=(state_fuzzer vst3_state_fuzzer)
declare -A runs results
for target in "${targets[@]}"; do
    rm -f "$build/$target.log" "$build/$target"-{crash,timeout,oom,leak,pair-with-previous}*
    # The fixed run of the module loads the processor's fixed corpus: one after the other.
    if [ "$mode" = check ] && [ "$target" = vst3_state_fuzzer ]; then
        results[state_fuzzer]=0
        wait "${runs[state_fuzzer]}" || results[state_fuzzer]=1
    fi
    fuzz "$target" &
    runs[$target]=$!
done

status=0
for target in "${targets[@]}"; do
    if [ -z "${results[$target]:-}" ]; then
        results[$target]=0
        wait "${runs[$target]}" || results[$target]=1
    fi
    if [ "${results[$target]}" = 0 ]; then
        echo "== $target: passed"
        # The regression replays' own figures come before the line that counts them.
        sed -n '/^replayed/,$p' "$build/$target.log" \
            | grep -E '^replayed|^#[0-9]+.*(DONE|cov:)|^Done [0-9]+ runs|^stat::|^INFO: (fuzzed|exiting)' \
            | grep -vE '^#[0-9]+.*(NEW|REDUCE|pulse|INITED)' | tail -n 12 || true
    else
        status=1
        echo "== $target: FAILED (the whole output: $build/$target.log)"
        tail -n 40 "$build/$target.log"
    fi
done
exit $status
