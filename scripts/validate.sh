#!/usr/bin/env bash
# Checks the built modules with the field's two validators: Tracktion's
# pluginval (strictness 10, under Xvfb, with Steinberg's validator handed to
# it) and Steinberg's VST3 validator with its extended tests, the Windows
# module's run under Wine with the validator cross-built by MinGW.
#
# Usage: scripts/validate.sh JUCE8_TREE PLUGINVAL_TREE VST3SDK_TREE
#
# The validators are built once into build/validators. The modules are taken
# from the preset builds that scripts/test.sh and scripts/test-juce8.sh made
# (JUCE 7: build/default, JUCE 8: build/juce-tree, Windows: build/windows); a
# missing one is built first.
#
# Every check passes but one: Steinberg's "Scan Programs" fails on the
# plug-in's single program, whose name is empty by design. The script fails if
# that test passes or if anything else fails.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 JUCE8_TREE PLUGINVAL_TREE VST3SDK_TREE" >&2
    exit 2
fi
juce_tree="$(cd "$1" && pwd)"
pluginval_tree="$(cd "$2" && pwd)"
sdk_tree="$(cd "$3" && pwd)"
cd "$(dirname "$0")/.."

# ladspa-sdk: pluginval hosts LADSPA too; libgtkmm-3.0-dev: the SDK's hosting
# samples, configured with the validator, look for it on Linux.
scripts/deps.sh ladspa-sdk libgtkmm-3.0-dev xvfb xauth wine64 \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64

source scripts/build-env.sh
tools=build/validators
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# --- the validators --------------------------------------------------------
cmake -S tools/validators -B "$tools/pluginval" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIMBREL_JUCE_DIR="$juce_tree" -DNIMBREL_PLUGINVAL_DIR="$pluginval_tree" "${launcher[@]}"
cmake --build "$tools/pluginval" -j "$jobs"
pluginval="$tools/pluginval/pluginval/pluginval_artefacts/Release/pluginval"

cmake -S tools/validators/vst3sdk -B "$tools/vst3-linux" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNIMBREL_VST3_SDK_DIR="$sdk_tree" "${launcher[@]}"
cmake --build "$tools/vst3-linux" --target validator -j "$jobs"
validator="$PWD/$tools/vst3-linux/bin/Release/validator"

cmake -S tools/validators/vst3sdk -B "$tools/vst3-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/windows/toolchain-mingw64.cmake" -DNIMBREL_VST3_SDK_DIR="$sdk_tree" "${launcher[@]}"
cmake --build "$tools/vst3-windows" --target validator -j "$jobs"
validator_exe="$tools/vst3-windows/bin/validator.exe"

# pluginval 1.0.3 hands Steinberg's validator the module file inside the
# bundle (<bundle>/Contents/x86_64-linux/<name>.so), but the SDK's Linux
# loader takes only the bundle folder: this wrapper passes the bundle on.
bundle_validator="$PWD/$tools/validator-for-pluginval"
cat > "$bundle_validator" <<EOF
#!/usr/bin/env bash
args=()
for a in "\$@"; do
    case "\$a" in */Contents/x86_64-linux/*.so) a="\${a%/Contents/x86_64-linux/*}" ;; esac
    args+=("\$a")
done
exec "$validator" "\${args[@]}"
EOF
chmod +x "$bundle_validator"

# --- the modules ------------------------------------------------------------
bundle_juce7=build/default/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3
bundle_juce8=build/juce-tree/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3
bundle_windows=build/windows/Nimbrel_artefacts/Release/VST3/Nimbrel.vst3

[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target Nimbrel_VST3 -j "$jobs"
[ -f build/juce-tree/CMakeCache.txt ] || NIMBREL_JUCE_DIR="$juce_tree" cmake --preset juce-tree
cmake --build --preset juce-tree --target Nimbrel_VST3 -j "$jobs"
[ -f build/windows/CMakeCache.txt ] || NIMBREL_JUCE_DIR="$juce_tree" scripts/build-windows.sh
cmake --build --preset windows --target Nimbrel_VST3 -j "$jobs"

# --- checking the reports ---------------------------------------------------
expected_failure="Scan Programs"
why="the plug-in's one program has an empty name by design, which Steinberg's validator reports as \"has no name\""
logs="$tools/logs"
mkdir -p "$logs"
status=0

# The names of the failed tests in a Steinberg validator report ("[Name]"
# opens a test, "[XXXXXXX Failed]" closes a failed one), one a line; a report
# cut short, without its closing result line, counts as a failure of its own.
failed_steinberg_tests() {
    tr -d '\r' < "$1" | awk '
        /^\[XXXXXXX Failed\]/ { print current; next }
        /^\[Succeeded\]/ { next }
        /^\[.*\]$/ { current = substr ($0, 2, length ($0) - 2) }
        /^Result: [0-9]+ tests passed, [0-9]+ tests failed/ { done = 1 }
        END { if (! done) print "(report incomplete)" }'
}

# Passes when the report's only failure is the expected one.
check_steinberg_report() {
    local name="$1" report="$2" failures
    failures="$(failed_steinberg_tests "$report")"
    if [ "$failures" = "$expected_failure" ]; then
        echo "$name: every test passed but \"$expected_failure\", as expected: $why"
        grep -a '^Result:' "$report" | tr -d '\r' | sed "s/^/$name: /"
    else
        echo "$name: FAILED: unexpected result (report: $report); failed tests:" >&2
        printf '  %s\n' "${failures:-(none, but \"$expected_failure\" must fail)}" >&2
        status=1
    fi
}

run_steinberg_linux() {
    local name="$1" bundle="$2" report="$logs/$1-steinberg.txt"
    "$validator" -e "$PWD/$bundle" > "$report" 2>&1 || true
    check_steinberg_report "$name (Steinberg validator -e)" "$report"
}

run_steinberg_windows() {
    local name="$1" bundle="$2" report="$logs/$1-steinberg.txt"
    export WINEPREFIX="$PWD/$tools/wineprefix"   # a private prefix, made once
    [ -d "$WINEPREFIX" ] || windows/run-under-wine.sh --prepare-bare > /dev/null 2>&1
    windows/run-under-wine.sh "$validator_exe" -e "Z:$(realpath "$bundle" | tr / '\\')" > "$report" 2>&1 || true
    # Wine's server outlives its last program by a few seconds; end it with the run.
    /usr/lib/wine/wineserver -k 2> /dev/null || true
    unset WINEPREFIX
    check_steinberg_report "$name (Steinberg validator -e under Wine)" "$report"
}

# pluginval's verdict is its exit status. Its "vst3 validator" test runs
# Steinberg's validator (with -e above strictness 5) and so fails on the
# expected failure alone; pluginval prints that validator's report with it.
run_pluginval() {
    local name="$1" bundle="$2" report="$logs/$1-pluginval.txt" code=0
    # pluginval keeps its settings under HOME: a HOME of its own, not the user's.
    mkdir -p "$tools/pluginval-home"
    HOME="$PWD/$tools/pluginval-home" xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$pluginval" --strictness-level 10 --random-seed 1 --timeout-ms 120000 \
        --vst3validator "$bundle_validator" --validate "$PWD/$bundle" > "$report" 2>&1 || code=$?
    local failed_sections
    failed_sections="$(awk '/^Starting tests in: / { sub (/^Starting tests in: /, ""); sub (/\.\.\.$/, ""); current = $0 }
                            /^!!! Test [0-9]+ failed/ { print current }' "$report" | sort -u)"
    if [ "$code" -eq 0 ] && [ -z "$failed_sections" ]; then
        echo "$name (pluginval, strictness 10): FAILED: \"$expected_failure\" passed inside its Steinberg run" >&2
        status=1
    elif [ "$failed_sections" = "pluginval / vst3 validator" ]; then
        # The Steinberg report pluginval printed: from its module line to its result line.
        local inner="$logs/$1-pluginval-steinberg.txt"
        awk '/^vst3 validator exited with code/ { on = 1 } on { print } /^Result: / { on = 0 }' "$report" > "$inner"
        failures="$(failed_steinberg_tests "$inner")"
        if [ "$failures" = "$expected_failure" ]; then
            echo "$name (pluginval, strictness 10): every test passed but its Steinberg run's \"$expected_failure\": $why"
        else
            echo "$name (pluginval, strictness 10): FAILED: its Steinberg run failed otherwise (report: $report):" >&2
            printf '  %s\n' "$failures" >&2
            status=1
        fi
    else
        echo "$name (pluginval, strictness 10): FAILED with exit status $code (report: $report); failed:" >&2
        printf '  %s\n' "${failed_sections:-(no failed test named)}" >&2
        status=1
    fi
}

for module in juce7:"$bundle_juce7" juce8:"$bundle_juce8"; do
    name="${module%%:*}" bundle="${module#*:}"
    run_steinberg_linux "$name" "$bundle"
    run_pluginval "$name" "$bundle"
done
run_steinberg_windows windows "$bundle_windows"

exit $status
