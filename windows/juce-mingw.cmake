# JUCE 8 does not build with MinGW as released: the mingw/ patches of
# cmake/juce-patches/series mend it, each patch saying why and when it can go.
# JUCE's tree is not ours to change, so the root build description includes this file before it adds the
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

nimbrel_juce_patch_series(mingw NIMBREL_JUCE_MINGW_PATCHES juce_mingw_patches_how)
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
    nimbrel_apply_juce_patches(mingw "${NIMBREL_JUCE_SOURCE_DIR}" "JUCE ${juce_tree_version} in ${NIMBREL_JUCE_DIR}")
    file(WRITE "${juce_copy_stamp}" "${juce_copy_key}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NIMBREL_JUCE_MINGW_PATCHES})
