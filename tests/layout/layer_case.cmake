# cmake -DCASE=<name> -DCHECK=<check-layers.cmake> -DWORK=<folder> -P layer_case.cmake
#
# Writes the case's tree (layer_cases.cmake) into WORK, runs the layer check
# on it and fails unless the check passes a clean tree, or fails on the
# case's fault with the line that names it.

cmake_minimum_required(VERSION 3.22)

include("${CMAKE_CURRENT_LIST_DIR}/layer_cases.cmake")

if(NOT CASE IN_LIST layer_cases)
    message(FATAL_ERROR "no layer case ${CASE}")
endif()

set(root "${WORK}/${CASE}")
file(REMOVE_RECURSE "${root}")

foreach(entry IN LISTS layer_case_tree layer_case_${CASE}_adds)
    string(REGEX MATCH "^([^=]+)=(.*)$" matched "${entry}")
    set(path "${CMAKE_MATCH_1}")
    string(REPLACE "," ";" headers "${CMAKE_MATCH_2}")
    set(text "// ${path}\n")
    foreach(header IN LISTS headers)
        string(APPEND text "#include \"${header}\"\n")
    endforeach()
    file(WRITE "${root}/src/${path}" "${text}")
endforeach()

set(table "${layer_case_table}")
if(DEFINED layer_case_${CASE}_table)
    set(table "${layer_case_${CASE}_table}")
endif()
file(WRITE "${root}/layers.txt" "# the case's table\n${table}\n")

execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${root} -DTABLE=${root}/layers.txt -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t]*\n[ \t]*" " " flat "${output}")   # CMake wraps long messages

set(fault "${layer_case_${CASE}_fault}")
if(fault STREQUAL "")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the check refused a clean tree:\n${output}")
    endif()
else()
    string(FIND "${flat}" "${fault}" at)
    if(result EQUAL 0 OR at EQUAL -1)
        message(FATAL_ERROR "the check did not fail with \"${fault}\" (exit ${result}):\n${output}")
    endif()
endif()
message(STATUS "${CASE}: as expected")
