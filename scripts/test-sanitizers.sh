#!/usr/bin/env bash
# The tests again under sanitizers, each build in a directory of its own:
#   build/asan  the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
#   build/tsan  the concurrency test with ThreadSanitizer
# Any sanitizer report ends its test with a failure, and so the run.
set -euo pipefail
cd "$(dirname "$0")/.."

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
                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-DNDEBUG -DBUILD_TESTING=ON)

# Benchmark figures from an instrumented build would mean nothing.
cmake -S . -B build/asan "${sanitizer_build[@]}" -DNIMBREL_SANITIZE=address,undefined -DNIMBREL_BUILD_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

# JUCE's shared code is instrumented too, so its locks and atomics are seen.
cmake -S . -B build/tsan "${sanitizer_build[@]}" -DNIMBREL_SANITIZE=thread
cmake --build build/tsan -j "$jobs" --target concurrency_tests
ctest --test-dir build/tsan -R '^Concurrency\.' --output-on-failure
