# The fuzz targets' verdicts as CTest tests (label fuzz), in the fuzz build
# (preset fuzz, build/fuzz): `ctest --preset fuzz` runs them all. Each target
# gets one test per input of its regression folder, each in a process of its
# own, so that each verdict is its own and a failure names its file; and a
# fixed run, the same inputs in the same order for a commit on any machine.
# scripts/fuzz-state.sh and scripts/fuzz-render-input.sh build the tree and
# run these; their explore mode, by time, stays in the scripts.

# The fixed runs lay out memory the same way each time: with the addresses
# random, libFuzzer's measure of stack depth (one of its coverage features)
# differs from one process to the next, and so would the inputs it goes on to
# try. setarch -R turns address randomisation off for the fuzz process alone,
# where the system allows it.
execute_process(COMMAND setarch -R true RESULT_VARIABLE nimbrel_setarch_status OUTPUT_QUIET ERROR_QUIET)
if(nimbrel_setarch_status EQUAL 0)
    set(NIMBREL_FIXED_ADDRESSES setarch -R)
else()
    set(NIMBREL_FIXED_ADDRESSES)
endif()

# How many inputs each fixed search tries: about a minute each on one core of CI's machine.
set(NIMBREL_FUZZ_STATE_RUNS 60000 CACHE STRING "Inputs the fixed run of state_fuzzer tries")
set(NIMBREL_FUZZ_RENDER_INPUT_RUNS 200000 CACHE STRING "Inputs the fixed run of render_input_fuzzer tries")

# nimbrel_add_fuzz_test(<name> <target> DICTIONARY <file> [FIXED_ADDRESSES]
#     [REQUIRES <fixture>...] [SETS_UP <fixture>] [ENVIRONMENT <name>=<value>...]
#     [COST <seconds>] ARGS <libFuzzer arguments>...):
# one run of the fuzz target, with the options every run shares. A failing
# input is written to <build>/<target>-crash-... (or -timeout-, -oom-,
# -leak-). -timeout=10 only keeps a hung input from stalling the suite; no
# time limit decides how far a run gets, so the test has none of CTest's.
# COST, about the seconds a run takes, makes a parallel ctest start the long
# fixed runs first, side by side, rather than one after the other at the end.
function(nimbrel_add_fuzz_test name target)
    cmake_parse_arguments(PARSE_ARGV 2 FUZZ "FIXED_ADDRESSES" "DICTIONARY;SETS_UP;COST" "REQUIRES;ENVIRONMENT;ARGS")
    set(artifacts "${PROJECT_BINARY_DIR}/${target}-")
    set(launcher)
    if(FUZZ_FIXED_ADDRESSES)
        set(launcher ${NIMBREL_FIXED_ADDRESSES})
    endif()
    add_test(NAME ${name}
        COMMAND ${launcher} $<TARGET_FILE:${target}>
                -timeout=10 -rss_limit_mb=2048 -max_len=65536 -dict=${FUZZ_DICTIONARY}
                -artifact_prefix=${artifacts} -print_final_stats=1 ${FUZZ_ARGS}
        WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
    # The module under test is the instrumented one of this build, whatever NIMBREL_BUNDLE says.
    set(environment "NIMBREL_BUNDLE=unset:" "NIMBREL_FUZZ_ARTIFACTS=set:${artifacts}")
    foreach(variable IN LISTS FUZZ_ENVIRONMENT)
        string(REGEX REPLACE "^([^=]*)=(.*)$" "\\1=set:\\2" variable "${variable}")
        list(APPEND environment "${variable}")
    endforeach()
    set_tests_properties(${name} PROPERTIES
        LABELS fuzz
        TIMEOUT 0
        ENVIRONMENT_MODIFICATION "${environment}")
    if(FUZZ_REQUIRES)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${FUZZ_REQUIRES}")
    endif()
    if(FUZZ_SETS_UP)
        set_tests_properties(${name} PROPERTIES FIXTURES_SETUP "${FUZZ_SETS_UP}")
    endif()
    if(FUZZ_COST)
        set_tests_properties(${name} PROPERTIES COST ${FUZZ_COST})
    endif()
endfunction()

# nimbrel_add_fuzz_replays(<target> <folder> DICTIONARY <file> [FIXED_ADDRESSES]):
# <target>.regression.<file> for each input in <folder>, the inputs that once
# failed. A new file there is picked up by the next build.
function(nimbrel_add_fuzz_replays target folder)
    file(GLOB inputs CONFIGURE_DEPENDS "${folder}/*")
    foreach(input IN LISTS inputs)
        get_filename_component(input_name "${input}" NAME)
        nimbrel_add_fuzz_test(${target}.regression.${input_name} ${target} ${ARGN} ARGS "${input}")
    endforeach()
endfunction()

# nimbrel_add_fresh_folder(<name> <folder> <fixture>): a test that empties
# <folder> (making it if need be), set up for the tests that require <fixture>.
function(nimbrel_add_fresh_folder name folder fixture)
    add_test(NAME ${name} COMMAND "${CMAKE_COMMAND}" -D "folder=${folder}" -P "${PROJECT_SOURCE_DIR}/tests/support/fresh_folder.cmake")
    set_tests_properties(${name} PROPERTIES LABELS fuzz FIXTURES_SETUP ${fixture})
endfunction()
