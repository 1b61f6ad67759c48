# Nimbrel's patches to JUCE: one ordered series, cmake/juce-patches/series,
# which names each patch with the JUCE versions and platforms it is for and
# how it is applied. Neither JUCE (Debian's package, a downloaded tree) is ours
# to change, so every patch is applied to a copy in the build folder:
#   tree  windows/juce-mingw.cmake copies the whole JUCE tree and patches it
#         with -p1 before the build adds it
#   file  cmake/juce-vst3-client.cmake, cmake/juce-lv2-client.cmake and
#         cmake/juce-linux-gui.cmake patch a copy of one JUCE file, which the
#         targets compile or include in place of JUCE's own
# nimbrel_apply_juce_patches applies the series' patches of one folder (or
# one patch) by the way the series gives; the files above say what is copied
# and where the copy goes.

set(NIMBREL_JUCE_PATCHES_DIR "${CMAKE_CURRENT_LIST_DIR}/juce-patches")
find_program(NIMBREL_PATCH_PROGRAM patch REQUIRED)

# nimbrel_juce_patch_series(<selection> <patches_variable> <how_variable>):
# the patches of the series whose path starts with <selection> (a folder,
# "vst3-client", or one patch, "linux-gui/26-peer-vblank.patch") that are for
# this JUCE (NIMBREL_JUCE_VERSION) and platform, in the series' order, by their
# full paths, and how they are applied (file or tree). The configure stops
# where the series names a patch that is not there, leaves out a patch of
# cmake/juce-patches/, or selects nothing at all.
function(nimbrel_juce_patch_series selection patches_variable how_variable)
    set(series "${NIMBREL_JUCE_PATCHES_DIR}/series")
    string(REGEX MATCH "^[0-9]+" juce_major "${NIMBREL_JUCE_VERSION}")
    if(MINGW)
        set(platforms all mingw)
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        set(platforms all linux)
    else()
        set(platforms all)
    endif()
    file(STRINGS "${series}" lines REGEX "^[^#]")
    set(listed "")
    set(selected "")
    set(matched FALSE)
    set(how "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
        list(LENGTH fields field_count)
        if(NOT field_count EQUAL 4)
            message(FATAL_ERROR "${series}: '${line}' is not '<patch> <JUCE versions> <platforms> <file|tree>'")
        endif()
        list(GET fields 0 patch)
        list(GET fields 1 versions)
        list(GET fields 2 patch_platform)
        list(GET fields 3 patch_how)
        if(NOT EXISTS "${NIMBREL_JUCE_PATCHES_DIR}/${patch}")
            message(FATAL_ERROR "${series} names ${patch}, which is not in ${NIMBREL_JUCE_PATCHES_DIR}")
        endif()
        list(APPEND listed "${patch}")
        string(FIND "${patch}" "${selection}" at)
        if(NOT at EQUAL 0)
            continue()
        endif()
        set(matched TRUE)
        if(how AND NOT how STREQUAL patch_how)
            message(FATAL_ERROR "${series}: the patches selected by ${selection} are not all applied the same way")
        endif()
        set(how "${patch_how}")
        string(REPLACE "," ";" versions "${versions}")
        if(juce_major IN_LIST versions AND patch_platform IN_LIST platforms)
            list(APPEND selected "${NIMBREL_JUCE_PATCHES_DIR}/${patch}")
        endif()
    endforeach()
    if(NOT matched)
        message(FATAL_ERROR "${series} has no patch ${selection}")
    endif()
    file(GLOB_RECURSE in_folders RELATIVE "${NIMBREL_JUCE_PATCHES_DIR}" "${NIMBREL_JUCE_PATCHES_DIR}/*.patch")
    foreach(patch IN LISTS in_folders)
        if(NOT patch IN_LIST listed)
            message(FATAL_ERROR "${NIMBREL_JUCE_PATCHES_DIR}/${patch} is not in ${series}: list it where it is applied")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${series}" ${selected})
    set(${patches_variable} "${selected}" PARENT_SCOPE)
    set(${how_variable} "${how}" PARENT_SCOPE)
endfunction()

# nimbrel_apply_juce_patches(<selection> <juce_path> <what> [<output_variable>]):
# applies the series' patches of <selection> (see nimbrel_juce_patch_series)
# to <juce_path>, JUCE's <what>, in order, as the series says:
#   file  <juce_path> is one JUCE file; <output_variable> is set to its text
#         with every patch applied (nimbrel_patch_juce_file)
#   tree  <juce_path> is the copy of a JUCE tree, patched where it is
#         (nimbrel_patch_juce_tree)
function(nimbrel_apply_juce_patches selection juce_path what)
    nimbrel_juce_patch_series("${selection}" patches how)
    if(how STREQUAL "file")
        nimbrel_patch_juce_file("${juce_path}" "${what}" text ${patches})
        set(${ARGV3} "${text}" PARENT_SCOPE)
    elseif(how STREQUAL "tree")
        nimbrel_patch_juce_tree("${juce_path}" "${what}" ${patches})
    else()
        message(FATAL_ERROR "${NIMBREL_JUCE_PATCHES_DIR}/series: ${selection} is applied to '${how}', not to a file or a tree")
    endif()
endfunction()

# Sets <output_variable> to the text of the JUCE file <juce_file> (JUCE's
# <what>) with each of the patches after it applied in turn; the configure
# stops where one does not fit. JUCE's files have CRLF line ends and the
# patches LF ones: the text is patched with LF line ends, in a copy in the
# caller's ${patched_dir}/patching. A new configure follows any change to the
# file or the patches.
function(nimbrel_patch_juce_file juce_file what output_variable)
    get_filename_component(name "${juce_file}" NAME)
    set(copy "${patched_dir}/patching/${name}")
    file(READ "${juce_file}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${copy}" "${text}")
    foreach(juce_patch IN LISTS ARGN)
        execute_process(
            COMMAND "${NIMBREL_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
                    --input "${juce_patch}" "${copy}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "${juce_patch} does not apply to ${juce_file}: "
                                "this JUCE's ${what} differs from 7.0.5 and 8.0.10, check the patch against it.\n${patch_output}")
        endif()
    endforeach()
    file(READ "${copy}" text)
    set(${output_variable} "${text}" PARENT_SCOPE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juce_file}" ${ARGN})
endfunction()

# Applies each of the patches after <juce_tree> (a copy of a JUCE tree, JUCE's
# <what>) with -p1 in turn; the configure stops where one does not fit. JUCE's
# files have CRLF line ends and the patches LF ones: the files a patch changes
# are given LF line ends first.
function(nimbrel_patch_juce_tree juce_tree what)
    foreach(juce_patch IN LISTS ARGN)
        file(STRINGS "${juce_patch}" juce_patched_files REGEX "^\\+\\+\\+ b/")
        foreach(juce_patched_file IN LISTS juce_patched_files)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]*).*" "\\1" juce_patched_file "${juce_patched_file}")
            set(juce_patched_file "${juce_tree}/${juce_patched_file}")
            if(NOT EXISTS "${juce_patched_file}")
                message(FATAL_ERROR "${juce_patch} changes ${juce_patched_file}, which ${what} does not have")
            endif()
            file(READ "${juce_patched_file}" juce_text)
            string(REPLACE "\r\n" "\n" juce_text "${juce_text}")
            file(WRITE "${juce_patched_file}" "${juce_text}")
        endforeach()
        execute_process(
            COMMAND "${NIMBREL_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
                    -p1 -d "${juce_tree}" --input "${juce_patch}"
            RESULT_VARIABLE juce_patch_result
            OUTPUT_VARIABLE juce_patch_output
            ERROR_VARIABLE juce_patch_output)
        if(NOT juce_patch_result EQUAL 0)
            message(FATAL_ERROR "${juce_patch} does not apply to ${what}: "
                                "check the patch against this JUCE.\n${juce_patch_output}")
        endif()
    endforeach()
endfunction()

# Writes <text> to <file> only where it differs: unchanged text keeps its time
# stamp, so a new configure does not rebuild what includes it.
function(nimbrel_write_if_changed file text)
    file(WRITE "${file}.new" "${text}")
    file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
    file(REMOVE "${file}.new")
endfunction()
