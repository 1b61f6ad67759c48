# The Windows x64 module, cross-built on Debian with MinGW-w64 on JUCE 8 (what
# ships). Included by the root build description for Windows targets only;
# see windows/toolchain-mingw64.cmake and scripts/build-windows.sh. JUCE's
# tree is the copy windows/juce-mingw.cmake patched for MinGW, compiled against
# mingw-w64 12's headers (the private root of windows/mingw-toolchain.sh).

if(NOT MINGW)
    message(FATAL_ERROR "The Windows build is made with MinGW-w64: configure with -DCMAKE_TOOLCHAIN_FILE=windows/toolchain-mingw64.cmake")
endif()

get_target_property(NIMBREL_JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)
file(STRINGS "${NIMBREL_JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" juce_version_lines
     REGEX "^#define JUCE_(MAJOR|MINOR|BUILDNUMBER)_VERSION|^#define JUCE_BUILDNUMBER")
string(REGEX MATCHALL "[0-9]+" juce_version_numbers "${juce_version_lines}")
list(GET juce_version_numbers 0 juce_major_version)
string(JOIN "." NIMBREL_JUCE_VERSION_TEXT ${juce_version_numbers})
if(juce_major_version LESS 8)
    message(FATAL_ERROR "The Windows module is built on JUCE 8 (found JUCE ${NIMBREL_JUCE_VERSION_TEXT}): "
                        "configure with -DNIMBREL_JUCE_DIR=<JUCE 8 tree>, as scripts/build-windows.sh does")
endif()
set(NIMBREL_RESOURCE_DIR "${CMAKE_CURRENT_BINARY_DIR}/windows-resources")

if(NOT NIMBREL_MINGW_ROOT)
    message(FATAL_ERROR "JUCE 8 needs mingw-w64 12's headers: configure with -DNIMBREL_MINGW_ROOT=<root> "
                        "(scripts/build-windows.sh sets it up with windows/mingw-toolchain.sh)")
endif()

# mingw-w64 shows the Direct2D 1.3, DXGI 1.5 and DirectComposition interfaces
# JUCE 8 draws with only to Windows 10 targets (NTDDI_WIN10_NI here). JUCE's
# own version macros (_WIN32_WINNT, WINVER) already name Windows 10.
# The declarations that even mingw-w64 12 lacks come from small headers of our
# own in windows/mingw-compat, each in front of the system header it extends.
target_compile_definitions(Nimbrel PUBLIC NTDDI_VERSION=0x0A00000C)
target_include_directories(Nimbrel BEFORE PUBLIC "${CMAKE_CURRENT_LIST_DIR}/mingw-compat")

# GCC ignores JUCE's #pragma comment (lib, ...): the Windows libraries JUCE's
# modules name are listed here (sapi for CLSID_SpVoice, the voice of JUCE's
# accessibility announcements). Import libraries add an import only for what
# is used.
target_link_libraries(Nimbrel PUBLIC
    dbghelp dwrite d2d1 dxgi d3d11 dcomp dxguid imm32 comctl32 dwmapi version winmm wininet
    ws2_32 shlwapi ole32 oleaut32 uuid sapi)

# JUCE 8 writes the module's version resource itself (juceaide rcfile, from
# the project's name, company and version); only the manifest is added below.

# JUCE's moduleinfo helper (Nimbrel_vst3_helper) is a Windows program, which
# the post-build step runs under Wine. Its prefix is made once, before the
# module is linked, so that parallel builds do not race to create it.
set(NIMBREL_HELPER_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix-helper")
set(NIMBREL_WINE_RUNNER "${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh")
add_custom_command(OUTPUT "${NIMBREL_HELPER_WINEPREFIX}/.prepared"
    COMMAND "${CMAKE_COMMAND}" -E env "WINEPREFIX=${NIMBREL_HELPER_WINEPREFIX}" "${NIMBREL_WINE_RUNNER}" --prepare-bare
    COMMAND "${CMAKE_COMMAND}" -E touch "${NIMBREL_HELPER_WINEPREFIX}/.prepared"
    COMMENT "Making the Wine prefix for JUCE's moduleinfo helper"
    VERBATIM)
add_custom_target(nimbrel_helper_wineprefix DEPENDS "${NIMBREL_HELPER_WINEPREFIX}/.prepared")
add_dependencies(Nimbrel_VST3 nimbrel_helper_wineprefix)
set_target_properties(Nimbrel_vst3_helper PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;WINEPREFIX=${NIMBREL_HELPER_WINEPREFIX};${NIMBREL_WINE_RUNNER}")
target_link_options(Nimbrel_vst3_helper PRIVATE -static -static-libgcc -static-libstdc++)

# What JUCE 8 compiles into the module, with the notices their licences ask
# to travel with it, read from JUCE's own copies (libjpeg's terms are the
# "LEGAL ISSUES" of its README), and mingw-w64's runtime, linked statically.
set(NIMBREL_NOTICES "Nimbrel for Windows (Contents/x86_64-win/Nimbrel.vst3) is built on JUCE ${NIMBREL_JUCE_VERSION_TEXT}.\n")
string(APPEND NIMBREL_NOTICES [[
JUCE 8 is offered under the AGPLv3 (or JUCE's commercial licence); the module
is conveyed under the terms of the AGPLv3 (LICENSE.txt beside the bundle holds
the GPLv3 of Nimbrel's own sources, which section 13 of the GPLv3 allows to be
combined with AGPLv3 code). JUCE compiles in the code of the libraries below,
whose notices follow.
This software is based in part on the work of the Independent JPEG Group.
JUCE's VST3 plug-in client carries Steinberg's VST3 SDK, used here under the
GPLv3. GCC's libstdc++ and libgcc are linked under the GCC Runtime Library
Exception.
]])
set(NIMBREL_NOTICE_FILES
    "zlib|juce_core/zip/zlib/LICENSE"
    "libpng|juce_graphics/image_formats/pnglib/LICENSE"
    "libjpeg|juce_graphics/image_formats/jpglib/README"
    "HarfBuzz|juce_graphics/fonts/harfbuzz/COPYING"
    "SheenBidi|juce_graphics/unicode/sheenbidi/LICENSE"
    "VST3 SDK|juce_audio_processors/format_types/VST3_SDK/LICENSE.txt")
foreach(entry IN LISTS NIMBREL_NOTICE_FILES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 file)
    file(READ "${NIMBREL_JUCE_MODULES_DIR}/${file}" text)
    if(name STREQUAL "libjpeg")
        string(REGEX MATCH "LEGAL ISSUES\n============\n.*\nREFERENCES\n" text "${text}")
        string(REGEX REPLACE "\nREFERENCES\n$" "" text "${text}")
        if(NOT text)
            message(FATAL_ERROR "No LEGAL ISSUES section in JUCE's ${file}")
        endif()
    endif()
    string(REPLACE "\r\n" "\n" text "${text}")
    string(APPEND NIMBREL_NOTICES "\n==== ${name} (JUCE's modules/${file}) ====\n\n${text}")
endforeach()
file(READ "${NIMBREL_MINGW_ROOT}/share/doc/mingw-w64-x86-64-dev/copyright" text)
string(APPEND NIMBREL_NOTICES "\n==== mingw-w64 runtime (Debian package mingw-w64-x86-64-dev) ====\n\n${text}")
set(NIMBREL_NOTICES_FILE "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
file(WRITE "${NIMBREL_NOTICES_FILE}" "${NIMBREL_NOTICES}")

# The notices their licences ask to travel with the module are written into
# the bundle. The property holds a generator expression of its own.
set(NIMBREL_BUNDLE_RESOURCES "$<GENEX_EVAL:$<TARGET_PROPERTY:Nimbrel_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>/Contents/Resources")
add_custom_command(TARGET Nimbrel_VST3 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${NIMBREL_BUNDLE_RESOURCES}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${NIMBREL_NOTICES_FILE}" "${NIMBREL_BUNDLE_RESOURCES}/THIRD-PARTY-NOTICES.txt"
    VERBATIM)

# Everything static, so that the module imports nothing but Windows' own DLLs.
set(NIMBREL_MINGW_STATIC_FLAGS -static -static-libgcc -static-libstdc++)
# The debug sections stripped are those the MinGW runtime archives carry.
target_link_options(Nimbrel_VST3 PRIVATE ${NIMBREL_MINGW_STATIC_FLAGS} -s)

set(NIMBREL_MANIFEST_FILE "${CMAKE_CURRENT_LIST_DIR}/resources/Nimbrel.manifest")
configure_file("${CMAKE_CURRENT_LIST_DIR}/resources/manifest.rc.in"
    "${NIMBREL_RESOURCE_DIR}/manifest.rc" @ONLY)
set_source_files_properties("${NIMBREL_RESOURCE_DIR}/manifest.rc" PROPERTIES
    OBJECT_DEPENDS "${NIMBREL_MANIFEST_FILE}")

target_sources(Nimbrel_VST3 PRIVATE "${NIMBREL_RESOURCE_DIR}/manifest.rc")

# Built here, run from tests/windows (scripts/test-windows.sh).
option(NIMBREL_WINDOWS_TESTS "Build the host-side tests that run the Windows module under Wine" OFF)
if(NIMBREL_WINDOWS_TESTS)
    add_subdirectory(host)   # the VST3 host harness, cross-built
    add_subdirectory(tests/windows/wine)
endif()
