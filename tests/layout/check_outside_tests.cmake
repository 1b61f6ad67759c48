# cmake -D targets=<folder> -D source=<checkout> -P check_outside_tests.cmake:
# fails, naming each, for every source or include directory under tests/ of a
# target that outside_tests.cmake listed in <folder>, and for every source
# outside tests/ that includes a file of tests/ by a relative path.
cmake_minimum_required(VERSION 3.22)

set(tests "${source}/tests")
set(faults "")

# A fault, named by `where`, when `path` (relative to `base`) lies under tests/.
function(nimbrel_check_path path base where)
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${base}" NORMALIZE)
    cmake_path(IS_PREFIX tests "${path}" NORMALIZE under)
    if(under)
        set(faults "${faults}  ${where}: ${path}\n" PARENT_SCOPE)
    endif()
endfunction()

file(GLOB listed "${targets}/*.txt")
if(NOT listed)
    message(FATAL_ERROR "No targets listed in ${targets}: configure the build again")
endif()
foreach(file IN LISTS listed)
    get_filename_component(target "${file}" NAME_WE)
    # The folder, then the sources and include directories, one list each (or none).
    file(STRINGS "${file}" lines)
    list(POP_FRONT lines folder)
    foreach(path IN LISTS lines)
        nimbrel_check_path("${path}" "${folder}" "${target}")
    endforeach()
endforeach()

# The sources of ours outside tests/ and outside build trees.
file(GLOB top LIST_DIRECTORIES true RELATIVE "${source}" "${source}/*")
foreach(entry IN LISTS top)
    if(entry STREQUAL "tests" OR entry MATCHES "^(build|\\.)" OR NOT IS_DIRECTORY "${source}/${entry}")
        continue()
    endif()
    file(GLOB_RECURSE sources "${source}/${entry}/*.h" "${source}/${entry}/*.hpp" "${source}/${entry}/*.c" "${source}/${entry}/*.cpp")
    foreach(file IN LISTS sources)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        get_filename_component(folder "${file}" DIRECTORY)
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" included "${line}")
            nimbrel_check_path("${included}" "${folder}" "${file}: #include \"${included}\"")
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Built from tests/ outside it:\n${faults}")
endif()
