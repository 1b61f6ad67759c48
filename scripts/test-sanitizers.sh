#!/usr/bin/env bash
# The tests again under sanitizers, each build in a directory of its own:
#   build/asan  the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
#   build/tsan  the concurrency test with ThreadSanitizer
# Any sanitizer report ends its test with a failure, and so the run.
#
# Usage: scripts/test-sanitizers.sh [--asan-only] [BUILD_PREFIX [CMAKE_OPTIONS...]]
# BUILD_PREFIX (default build/) names the build folders, <prefix>asan and
# <prefix>tsan; the CMake options go to both, for example
#   scripts/test-sanitizers.sh --asan-only build/juce8- -DNIMBREL_JUCE_DIR=<tree>
set -euo pipefail
cd "$(dirname "$0")/.."

asan_only=false
if [ "${1:-}" = --asan-only ]; then
    asan_only=true
    shift
fi
prefix="${1:-build/}"
shift || true

scripts/deps.sh libgtest-dev xvfb xauth

jobs=$(nproc)

# Without these the sanitizers print and carry on; a report must fail the test.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"

# Release code (NDEBUG) at the sanitizers' own -O1 from NIMBREL_SANITIZE:
# JUCE adds -O3 to Release builds only, and at -O3 the instrumented JUCE
# sources take several times as long to compile.
sanitizer_build=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO=-DNDEBUG
                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-DNDEBUG -DBUILD_TESTING=ON "$@")

# Benchmark figures from an instrumented build would mean nothing.
cmake -S . -B "${prefix}asan" "${sanitizer_build[@]}" -DNIMBREL_SANITIZE=address,undefined -DNIMBREL_BUILD_BENCHMARKS=OFF
cmake --build "${prefix}asan" -j "$jobs"
ctest --test-dir "${prefix}asan" --output-on-failure -j "$jobs"

$asan_only && exit 0

# JUCE's shared code is instrumented too, so its locks and atomics are seen.
cmake -S . -B "${prefix}tsan" "${sanitizer_build[@]}" -DNIMBREL_SANITIZE=thread
cmake --build "${prefix}tsan" -j "$jobs" --target concurrency_tests
ctest --test-dir "${prefix}tsan" -R '^Concurrency\.' --output-on-failure
