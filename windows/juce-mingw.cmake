# JUCE 8 does not build with MinGW as released: cmake/juce8-mingw-*.patch
# mend it, each patch saying why and when it can go. JUCE's tree is not ours to
# change, so the root build description includes this file before it adds the
# tree NIMBREL_JUCE_DIR names, and adds the patched copy made here instead:
#   in:  NIMBREL_JUCE_DIR          out: NIMBREL_JUCE_SOURCE_DIR (the copy)
# The copy is remade when the tree or a patch changes, and the configure stops
# when a patch does not fit the JUCE found. A JUCE 7 tree is left as it is, for
# windows/windows.cmake to refuse.
#
# Every MinGW build of the checkout (the test build, the release) shares one
# copy, in build/juce-mingw: the sources' paths are then the same in each
# build's compile commands, so that ccache serves one build's JUCE objects to
# the next, as it does for the Linux builds.

set(juce_tree_version "${NIMBREL_JUCE_TREE_VERSION}")
if(juce_tree_version VERSION_LESS 8)
    set(NIMBREL_JUCE_SOURCE_DIR "${NIMBREL_JUCE_DIR}")
    return()
endif()

file(GLOB NIMBREL_JUCE_MINGW_PATCHES "${CMAKE_CURRENT_LIST_DIR}/../cmake/juce8-mingw-*.patch")
list(SORT NIMBREL_JUCE_MINGW_PATCHES)
set(NIMBREL_JUCE_MINGW_DIR "${PROJECT_SOURCE_DIR}/build/juce-mingw" CACHE PATH
    "Where the copy of JUCE patched for MinGW is made, shared by the MinGW builds")
set(NIMBREL_JUCE_SOURCE_DIR "${NIMBREL_JUCE_MINGW_DIR}")

# What the copy is made from: the tree's path and version and every patch's text.
set(juce_copy_key "${NIMBREL_JUCE_DIR} ${juce_tree_version}")
foreach(juce_patch IN LISTS NIMBREL_JUCE_MINGW_PATCHES)
    file(SHA256 "${juce_patch}" juce_patch_hash)
    string(APPEND juce_copy_key " ${juce_patch_hash}")
endforeach()
set(juce_copy_stamp "${NIMBREL_JUCE_SOURCE_DIR}/.nimbrel-patched")
if(EXISTS "${juce_copy_stamp}")
    file(READ "${juce_copy_stamp}" juce_copy_made_from)
endif()

if(NOT juce_copy_made_from STREQUAL juce_copy_key)
    message(STATUS "Patching a copy of JUCE ${juce_tree_version} for MinGW in ${NIMBREL_JUCE_SOURCE_DIR}")
    file(REMOVE_RECURSE "${NIMBREL_JUCE_SOURCE_DIR}")
    file(COPY "${NIMBREL_JUCE_DIR}/" DESTINATION "${NIMBREL_JUCE_SOURCE_DIR}"
        PATTERN ".git" EXCLUDE)
    find_program(NIMBREL_PATCH_PROGRAM patch REQUIRED)
    foreach(juce_patch IN LISTS NIMBREL_JUCE_MINGW_PATCHES)
        # JUCE's files have CRLF line ends and the patches LF ones: the files
        # a patch changes are given LF line ends first.
        file(STRINGS "${juce_patch}" juce_patched_files REGEX "^\\+\\+\\+ b/")
        foreach(juce_patched_file IN LISTS juce_patched_files)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]*).*" "\\1" juce_patched_file "${juce_patched_file}")
            set(juce_patched_file "${NIMBREL_JUCE_SOURCE_DIR}/${juce_patched_file}")
            if(NOT EXISTS "${juce_patched_file}")
                message(FATAL_ERROR "${juce_patch} changes ${juce_patched_file}, which JUCE ${juce_tree_version} does not have")
            endif()
            file(READ "${juce_patched_file}" juce_text)
            string(REPLACE "\r\n" "\n" juce_text "${juce_text}")
            file(WRITE "${juce_patched_file}" "${juce_text}")
        endforeach()
        execute_process(
            COMMAND "${NIMBREL_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
                    -p1 -d "${NIMBREL_JUCE_SOURCE_DIR}" --input "${juce_patch}"
            RESULT_VARIABLE juce_patch_result
            OUTPUT_VARIABLE juce_patch_output
            ERROR_VARIABLE juce_patch_output)
        if(NOT juce_patch_result EQUAL 0)
            message(FATAL_ERROR "${juce_patch} does not apply to JUCE ${juce_tree_version} in ${NIMBREL_JUCE_DIR}: "
                                "check the patch against this JUCE.\n${juce_patch_output}")
        endif()
    endforeach()
    file(WRITE "${juce_copy_stamp}" "${juce_copy_key}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NIMBREL_JUCE_MINGW_PATCHES})
