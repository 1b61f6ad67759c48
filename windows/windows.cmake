# The Windows x64 module, cross-built on Debian with MinGW-w64. Included by the
# root build description for Windows targets only; see
# windows/toolchain-mingw64.cmake and scripts/build-windows.sh.
#   JUCE 8 (NIMBREL_JUCE_DIR, what ships): a copy patched for MinGW
#   (windows/juce-mingw.cmake), on mingw-w64 12's headers (NIMBREL_MINGW_ROOT).
#   JUCE 7 (Debian's): libpng and libjpeg built from Debian's sources.

if(NOT MINGW)
    message(FATAL_ERROR "The Windows build is made with MinGW-w64: configure with -DCMAKE_TOOLCHAIN_FILE=windows/toolchain-mingw64.cmake")
endif()

get_target_property(NIMBREL_JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)
file(STRINGS "${NIMBREL_JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" juce_version_lines
     REGEX "^#define JUCE_(MAJOR|MINOR|BUILDNUMBER)_VERSION|^#define JUCE_BUILDNUMBER")
string(REGEX MATCHALL "[0-9]+" juce_version_numbers "${juce_version_lines}")
list(GET juce_version_numbers 0 NIMBREL_WINDOWS_JUCE_MAJOR)
string(JOIN "." NIMBREL_JUCE_VERSION_TEXT ${juce_version_numbers})
set(NIMBREL_RESOURCE_DIR "${CMAKE_CURRENT_BINARY_DIR}/windows-resources")

if(NIMBREL_WINDOWS_JUCE_MAJOR GREATER_EQUAL 8)
    include("${CMAKE_CURRENT_LIST_DIR}/juce8-module.cmake")
else()
    # Debian's JUCE leaves out the zlib, libpng and libjpeg sources that JUCE
    # normally compiles in, so its image loaders include the system headers.
    # zlib comes from libz-mingw-w64-dev; libpng and libjpeg are built from
    # Debian's sources into NIMBREL_WINDOWS_DEPS (scripts/build-windows.sh). The
    # static archives are named outright: a stray import library would tie the
    # module to a DLL that no Windows machine has.
    set(NIMBREL_WINDOWS_DEPS "" CACHE PATH "Prefix holding the MinGW builds of libpng and libjpeg")
    find_path(NIMBREL_ZLIB_INCLUDE zlib.h REQUIRED)
    find_library(NIMBREL_ZLIB libz.a REQUIRED)
    foreach(dependency IN ITEMS PNG:png.h:libpng16.a JPEG:jpeglib.h:libjpeg.a)
        string(REPLACE ":" ";" dependency "${dependency}")
        list(GET dependency 0 name)
        list(GET dependency 1 header)
        list(GET dependency 2 archive)
        find_path(NIMBREL_${name}_INCLUDE ${header} PATHS "${NIMBREL_WINDOWS_DEPS}/include"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
        find_library(NIMBREL_${name} ${archive} PATHS "${NIMBREL_WINDOWS_DEPS}/lib"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    endforeach()

    target_include_directories(Nimbrel PRIVATE
        ${NIMBREL_ZLIB_INCLUDE} ${NIMBREL_PNG_INCLUDE} ${NIMBREL_JPEG_INCLUDE})
    target_link_libraries(Nimbrel PUBLIC ${NIMBREL_PNG} ${NIMBREL_JPEG} ${NIMBREL_ZLIB})

    # Their licences ask for their notices to travel with the module (libjpeg's
    # for its acknowledgement too): they are written into the bundle, from the
    # copyright files of the very sources and package the libraries come from.
    file(GLOB NIMBREL_IMAGE_LIBRARY_SOURCES LIST_DIRECTORIES true "${NIMBREL_WINDOWS_DEPS}/../sources/*-*")
    list(FILTER NIMBREL_IMAGE_LIBRARY_SOURCES INCLUDE REGEX "/(libpng1\\.6|libjpeg-turbo)-[^/]*$")
    list(SORT NIMBREL_IMAGE_LIBRARY_SOURCES)
    list(LENGTH NIMBREL_IMAGE_LIBRARY_SOURCES count)
    if(NOT count EQUAL 2)
        message(FATAL_ERROR "The libpng and libjpeg-turbo sources are not beside ${NIMBREL_WINDOWS_DEPS}: rerun windows/build-image-libs.sh")
    endif()
    set(NIMBREL_NOTICES "Nimbrel for Windows contains code of the libraries below, linked into\n")
    string(APPEND NIMBREL_NOTICES "Contents/x86_64-win/Nimbrel.vst3.\n")
    string(APPEND NIMBREL_NOTICES "This software is based in part on the work of the Independent JPEG Group.\n")
    foreach(source IN LISTS NIMBREL_IMAGE_LIBRARY_SOURCES)
        get_filename_component(name "${source}" NAME)
        file(READ "${source}/debian/copyright" text)
        string(APPEND NIMBREL_NOTICES "\n==== ${name} (Debian source package) ====\n\n${text}")
    endforeach()
    file(READ /usr/share/doc/libz-mingw-w64-dev/copyright text)
    string(APPEND NIMBREL_NOTICES "\n==== zlib (Debian package libz-mingw-w64-dev) ====\n\n${text}")
    set(NIMBREL_NOTICES_FILE "${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
    file(WRITE "${NIMBREL_NOTICES_FILE}" "${NIMBREL_NOTICES}")

    # JUCE 7.0.5 gives plug-ins neither a version resource nor a manifest.
    # The version resource is the one juceaide writes for JUCE's own Windows
    # programs, from the same project settings (name, company, version).
    set(NIMBREL_VERSION_RC "${NIMBREL_RESOURCE_DIR}/version.rc")
    add_custom_command(OUTPUT "${NIMBREL_VERSION_RC}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${NIMBREL_RESOURCE_DIR}"
        COMMAND juce::juceaide rcfile "$<TARGET_PROPERTY:Nimbrel,JUCE_INFO_FILE>" "${NIMBREL_VERSION_RC}"
        DEPENDS "$<TARGET_PROPERTY:Nimbrel,JUCE_INFO_FILE>"
        VERBATIM)

    target_sources(Nimbrel_VST3 PRIVATE "${NIMBREL_VERSION_RC}")
endif()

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
    add_subdirectory(tests/windows/wine)
endif()
