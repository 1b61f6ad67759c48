# JUCE's modules: where they come from, and how their objects stay the same
# from one build folder and one checkout to the next.
#
# Debian's juce-modules-source (JUCE 7.0.5) by default; a JUCE source tree
# (for example JUCE 8) with -DNIMBREL_JUCE_DIR=<tree>.
#
# Each configuration of JUCE is compiled once a build, into one static
# library that every program of that configuration links:
#   Nimbrel         the plug-in's shared code (juce_add_plugin): JUCE as the
#                   plug-in has it, for the module, the tests and the
#                   in-process tools (nimbrel_plugin_code)
#   nimbrel_render  JUCE as a VST3 host has it (tools/render), for
#                   nimbrel-render, nimbrel-demo and their tests
# The VST3 client (juce_audio_plugin_client) is compiled into Nimbrel_VST3
# alone, as it needs the plug-in's definitions. A program that wants JUCE links
# one of the two libraries and names no juce:: module of its own: a juce::
# module target linked directly compiles that module's sources again, into the
# program. The benchmarks' juce_dsp (bench/) is the one exception.
#
# ccache serves the same objects to every build whose compile commands are the
# same (the test builds, the release, a second checkout): the checkout's path
# is mapped out by the presets (-ffile-prefix-map), the JUCE tree's below, and
# nimbrel_without_juce_library_code() takes the one folder of the build's own
# off JUCE's targets' include path.

set(NIMBREL_JUCE_DIR "" CACHE PATH "JUCE source tree to build against instead of the installed JUCE package")
include(cmake/juce-patches.cmake)   # the series of patches to JUCE, applied to copies in the build folder
if(NIMBREL_JUCE_DIR)
    file(STRINGS "${NIMBREL_JUCE_DIR}/CMakeLists.txt" juce_project_line REGEX "^project\\(JUCE VERSION ")
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" NIMBREL_JUCE_TREE_VERSION "${juce_project_line}")
    set(NIMBREL_JUCE_VERSION "${NIMBREL_JUCE_TREE_VERSION}")   # which of the series' patches are for it
    set(NIMBREL_JUCE_SOURCE_DIR "${NIMBREL_JUCE_DIR}")
    if(MINGW)
        include(windows/juce-mingw.cmake)   # a copy of JUCE 8 patched for MinGW
    endif()
    # The tree (and the MinGW copy of it) is named juce-<version> in what the
    # compilers write: no module names a folder of the machine that built it,
    # and every build on the tree compiles JUCE with the same command.
    set(juce_trees "${NIMBREL_JUCE_DIR}" "${NIMBREL_JUCE_SOURCE_DIR}")
    list(REMOVE_DUPLICATES juce_trees)
    foreach(juce_tree IN LISTS juce_trees)
        add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${juce_tree}=juce-${NIMBREL_JUCE_TREE_VERSION}>")
    endforeach()
    add_subdirectory("${NIMBREL_JUCE_SOURCE_DIR}" juce EXCLUDE_FROM_ALL)
    # On Linux, libpng and libjpeg come from the system, as with Debian's
    # JUCE: a JUCE tree would compile its own copies into every binary, which
    # Debian's packages must not embed.
    if(NOT WIN32)
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(NIMBREL_IMAGE_LIBRARIES REQUIRED IMPORTED_TARGET libpng libjpeg)
        add_compile_definitions(JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0)
        link_libraries(PkgConfig::NIMBREL_IMAGE_LIBRARIES)
    endif()
else()
    find_package(JUCE CONFIG REQUIRED)
    set(NIMBREL_JUCE_VERSION "${JUCE_VERSION}")
endif()

# nimbrel_without_juce_library_code(<target>...): juce_add_plugin and
# juce_add_console_app put <build>/<target>_artefacts/JuceLibraryCode on the
# include path of every source of the target they make, for a JuceHeader.h
# this project does not generate. The folder holds no header, and its path,
# another in each build folder, would make every JUCE object's compile command
# differ from one preset to the next (a test build's from the release's), so
# that ccache could not serve it.
function(nimbrel_without_juce_library_code)
    foreach(target IN LISTS ARGN)
        get_target_property(include_dirs ${target} INCLUDE_DIRECTORIES)
        list(FILTER include_dirs EXCLUDE REGEX "JUCE_GENERATED_SOURCES_DIRECTORY")
        set_property(TARGET ${target} PROPERTY INCLUDE_DIRECTORIES ${include_dirs})
    endforeach()
endfunction()
