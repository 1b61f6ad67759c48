# One validator run on one bundle and its verdict, for tests/validate:
#   cmake -D kind=<steinberg|steinberg-wine|pluginval> -D bundle=<Nimbrel.vst3>
#         -D report=<file> [-D validator=... -D validator_exe=... -D wine_runner=...
#         -D pluginval=... -D bundle_validator=... -D home=...] -P run_validator.cmake
# The report is kept in <report>. Every check must pass but Steinberg's "Scan
# Programs", which must fail: the plug-in's one program has an empty name by
# design, which Steinberg's validator reports as "has no name".
cmake_minimum_required(VERSION 3.22)
set(expected_failure "Scan Programs")
set(why "the plug-in's one program has an empty name by design, which Steinberg's validator reports as \"has no name\"")

# Sets <out> to the lines of <text> as a list. So that each line stays one
# item, the characters CMake's lists give a meaning are read as others:
# ";" as ",", "\\" as "/", and square brackets as angle ones ("[Name]" as "<Name>").
function(report_lines text out)
    string(REPLACE "\r" "" text "${text}")
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Sets <out> to the names of the failed tests of a Steinberg validator report
# ("[Name]" opens a test, "[XXXXXXX Failed]" closes a failed one); a report cut
# short, without its closing "Result:" line, counts as a failure of its own.
function(failed_steinberg_tests text out)
    report_lines("${text}" lines)
    set(failed)
    set(current "")
    set(done FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "^<XXXXXXX Failed>")
            list(APPEND failed "${current}")
        elseif(line MATCHES "^<Succeeded>")
        elseif(line MATCHES "^<(.*)>$")
            set(current "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^Result: [0-9]+ tests passed, [0-9]+ tests failed")
            set(done TRUE)
        endif()
    endforeach()
    if(NOT done)
        list(APPEND failed "(report incomplete)")
    endif()
    set(${out} "${failed}" PARENT_SCOPE)
endfunction()

function(fail text)
    message(FATAL_ERROR "${text}\n(the report: ${report})")
endfunction()

function(check_steinberg_report text)
    failed_steinberg_tests("${text}" failures)
    if(NOT failures STREQUAL expected_failure)
        if(NOT failures)
            set(failures "(none, but \"${expected_failure}\" must fail)")
        endif()
        string(REPLACE ";" "\n  " failures "${failures}")
        fail("Steinberg's validator: unexpected result; failed tests:\n  ${failures}")
    endif()
    report_lines("${text}" lines)
    list(FILTER lines INCLUDE REGEX "^Result:")
    message(STATUS "every test passed but \"${expected_failure}\", as expected: ${why}; ${lines}")
endfunction()

if(kind STREQUAL "steinberg")
    execute_process(COMMAND "${validator}" -e "${bundle}" OUTPUT_FILE "${report}" ERROR_FILE "${report}")
    file(READ "${report}" text)
    check_steinberg_report("${text}")
elseif(kind STREQUAL "steinberg-wine")
    if(NOT IS_DIRECTORY "$ENV{WINEPREFIX}")
        execute_process(COMMAND "${wine_runner}" --prepare-bare OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            fail("the Wine prefix $ENV{WINEPREFIX} could not be made")
        endif()
    endif()
    file(REAL_PATH "${bundle}" windows_path)
    string(REPLACE "/" "\\" windows_path "Z:${windows_path}")
    execute_process(COMMAND "${wine_runner}" "${validator_exe}" -e "${windows_path}"
        OUTPUT_FILE "${report}" ERROR_FILE "${report}")
    # Wine's server outlives its last program by a few seconds; end it with the run.
    execute_process(COMMAND /usr/lib/wine/wineserver -k OUTPUT_QUIET ERROR_QUIET)
    file(READ "${report}" text)
    check_steinberg_report("${text}")
elseif(kind STREQUAL "pluginval")
    # pluginval's verdict is its exit status. Its "vst3 validator" test runs
    # Steinberg's validator (with -e above strictness 5) and so fails on the
    # expected failure alone; pluginval prints that validator's report with
    # it. pluginval keeps its settings under HOME: a HOME of its own.
    file(MAKE_DIRECTORY "${home}")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env "HOME=${home}"
                xvfb-run -a -s "-screen 0 1280x1024x24"
                "${pluginval}" --strictness-level 10 --random-seed 1 --timeout-ms 120000
                --vst3validator "${bundle_validator}" --validate "${bundle}"
        OUTPUT_FILE "${report}" ERROR_FILE "${report}" RESULT_VARIABLE code)
    file(READ "${report}" text)
    report_lines("${text}" lines)
    set(failed_sections)
    set(section "")
    set(inner "")
    set(in_inner FALSE)
    foreach(line IN LISTS lines)
        if(line MATCHES "^Starting tests in: (.*)\\.\\.\\.$")
            set(section "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^!!! Test [0-9]+ failed")
            list(APPEND failed_sections "${section}")
        endif()
        # The Steinberg report pluginval printed: from its exit line to its result line.
        if(line MATCHES "^vst3 validator exited with code")
            set(in_inner TRUE)
        endif()
        if(in_inner)
            string(APPEND inner "${line}\n")
            if(line MATCHES "^Result: ")
                set(in_inner FALSE)
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES failed_sections)
    if(code EQUAL 0 AND NOT failed_sections)
        fail("pluginval: \"${expected_failure}\" passed inside its Steinberg run")
    elseif(failed_sections STREQUAL "pluginval / vst3 validator")
        failed_steinberg_tests("${inner}" failures)
        if(NOT failures STREQUAL expected_failure)
            string(REPLACE ";" "\n  " failures "${failures}")
            fail("pluginval: its Steinberg run failed otherwise:\n  ${failures}")
        endif()
        message(STATUS "pluginval, strictness 10: every test passed but its Steinberg run's \"${expected_failure}\": ${why}")
    else()
        if(NOT failed_sections)
            set(failed_sections "(no failed test named)")
        endif()
        string(REPLACE ";" "\n  " failed_sections "${failed_sections}")
        fail("pluginval: exit status ${code}; failed:\n  ${failed_sections}")
    endif()
else()
    message(FATAL_ERROR "run_validator.cmake: unknown kind \"${kind}\"")
endif()
