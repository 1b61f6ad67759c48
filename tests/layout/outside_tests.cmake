# Nothing outside tests/ builds from tests/: every target defined outside it
# (the plug-in, the tools, the host harness, the benchmarks) has no source and
# no include directory under tests/, those it takes from what it links
# included, and no source of ours outside tests/ includes a file of tests/ by
# a relative path. The targets are listed once the whole build is described
# (at the end of the root's CMakeLists.txt); the test reads that list and the
# sources.

# One file a target, in <build>/layout-targets: the folder it is defined in,
# its sources and its include directories, as the generator evaluates them.
# Called in the root's scope, where only the project's variables are set.
function(nimbrel_list_targets_outside_tests)
    set(listing "${PROJECT_BINARY_DIR}/layout-targets")
    set(tests "${PROJECT_SOURCE_DIR}/tests")
    set(folders "${PROJECT_SOURCE_DIR}")
    while(folders)
        list(POP_FRONT folders folder)
        get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        cmake_path(IS_PREFIX tests "${folder}" NORMALIZE under_tests)
        if(under_tests)
            continue()
        endif()
        get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "UTILITY")
                continue()
            elseif(type STREQUAL "INTERFACE_LIBRARY")
                set(prefix INTERFACE_)   # what it hands on
            else()
                set(prefix "")
            endif()
            file(GENERATE OUTPUT "${listing}/${target}.txt" CONTENT
                 "${folder}\n$<TARGET_PROPERTY:${target},${prefix}SOURCES>\n$<TARGET_PROPERTY:${target},${prefix}INCLUDE_DIRECTORIES>\n")
        endforeach()
    endwhile()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL nimbrel_list_targets_outside_tests)

add_test(NAME Layout.NothingOutsideTestsBuildsFromIt
    COMMAND "${CMAKE_COMMAND}" -D "targets=${PROJECT_BINARY_DIR}/layout-targets" -D "source=${PROJECT_SOURCE_DIR}"
            -P "${CMAKE_CURRENT_LIST_DIR}/check_outside_tests.cmake")
