# JUCE's Linux window code (juce_gui_basics, 7.0.5 and 8.0.10), patched by the
# linux-gui/ patches of cmake/juce-patches/series:
#   26-peer-vblank.patch       the window's vertical-blank timer runs only while
#                              there is something to paint
#   27-no-child-process.patch  no process is started to learn the desktop's
#                              scale or theme
# The module's unit, juce_gui_basics.cpp, includes both files by paths relative
# to itself, so every target that compiles the module compiles a copy of that
# unit from the build folder instead, which includes the patched copies of the
# two files and JUCE's other files by their full paths. Uses the functions of
# cmake/juce-patches.cmake. This file, its patches and its include in
# CMakeLists.txt can go when JUCE's Linux peer sleeps while nothing is to be
# painted and JUCE starts no process to learn the desktop's settings.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

get_target_property(juce_gui_basics_sources juce_gui_basics INTERFACE_SOURCES)
set(juce_gui_basics_unit "${juce_gui_basics_sources}")
list(FILTER juce_gui_basics_unit INCLUDE REGEX "/juce_gui_basics\\.cpp$")
list(LENGTH juce_gui_basics_unit count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "juce_gui_basics.cpp is not among the sources of juce_gui_basics: ${juce_gui_basics_sources}")
endif()
get_filename_component(juce_gui_basics_dir "${juce_gui_basics_unit}" DIRECTORY)

# The unit's text, with every file it includes by a relative path named by its
# full path: the JUCE tree's, the same in every checkout, so that ccache still
# shares the object between checkouts. Then the two files are patched and the
# unit includes the copies beside it instead. JUCE 7 names them
# juce_linux_Windowing.cpp and x11/juce_linux_XWindowSystem.cpp, JUCE 8
# juce_Windowing_linux.cpp and juce_XWindowSystem_linux.cpp.
set(juce_gui_patched_dir "${CMAKE_BINARY_DIR}/juce-linux-gui")
file(READ "${juce_gui_basics_unit}" gui_unit_text)
string(REPLACE "\r\n" "\n" gui_unit_text "${gui_unit_text}")
string(REGEX REPLACE "\n([ ]*)#include \"([^\"]*)\"" "\n\\1#include \"${juce_gui_basics_dir}/\\2\"" gui_unit_text "${gui_unit_text}")
foreach(juce_gui_file IN ITEMS
        "native/juce_linux_Windowing.cpp|native/juce_Windowing_linux.cpp|window peer|linux-gui/26-peer-vblank.patch"
        "native/x11/juce_linux_XWindowSystem.cpp|native/juce_XWindowSystem_linux.cpp|X11 window system|linux-gui/27-no-child-process.patch")
    string(REPLACE "|" ";" juce_gui_file "${juce_gui_file}")
    list(GET juce_gui_file 0 juce7_name)
    list(GET juce_gui_file 1 juce8_name)
    list(GET juce_gui_file 2 what)
    list(GET juce_gui_file 3 juce_gui_patch)
    if(EXISTS "${juce_gui_basics_dir}/${juce8_name}")
        set(name "${juce8_name}")
    else()
        set(name "${juce7_name}")
    endif()
    set(original_include "\n #include \"${juce_gui_basics_dir}/${name}\"\n")
    string(FIND "${gui_unit_text}" "${original_include}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${juce_gui_basics_unit} does not include ${name} as JUCE 7.0.5 and 8.0.10 do: "
                            "check cmake/juce-linux-gui.cmake against this JUCE.")
    endif()
    nimbrel_apply_juce_patches("${juce_gui_patch}" "${juce_gui_basics_dir}/${name}" "${what}" patched_text)
    get_filename_component(file_name "${name}" NAME)
    nimbrel_write_if_changed("${juce_gui_patched_dir}/${file_name}" "${patched_text}")
    string(REPLACE "${original_include}" "\n #include \"${file_name}\"   // Nimbrel's patched copy, beside this file\n"
           gui_unit_text "${gui_unit_text}")
endforeach()

set(patched_gui_unit "${juce_gui_patched_dir}/juce_gui_basics.cpp")
nimbrel_write_if_changed("${patched_gui_unit}" "${gui_unit_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juce_gui_basics_unit}")

list(FIND juce_gui_basics_sources "${juce_gui_basics_unit}" index)
list(REMOVE_AT juce_gui_basics_sources ${index})
list(INSERT juce_gui_basics_sources ${index} "${patched_gui_unit}")
set_property(TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES "${juce_gui_basics_sources}")
