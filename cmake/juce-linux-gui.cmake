# JUCE's Linux window code (juce_gui_basics, 7.0.5 and 8.0.10), patched by the
# linux-gui/ patches of cmake/juce-patches/series:
#   26-peer-vblank.patch       the window's vertical-blank timer runs only while
#                              there is something to paint
#   27-no-child-process.patch  no process is started to learn the desktop's
#                              scale or theme
# and JUCE's timer thread (juce_events), by the events/ patches:
#   28|29-timer-stop-without-polling-juce<7|8>.patch
#                              the thread's stop waits for its end without
#                              polling sleeps
# A module's unit (juce_gui_basics.cpp, juce_events.cpp) includes these files
# by paths relative to itself, so every target that compiles the module
# compiles a copy of that unit from the build folder instead, which includes
# the patched copies of the files and JUCE's other files by their full paths.
# Uses the functions of cmake/juce-patches.cmake. This file, its patches and
# its include in CMakeLists.txt can go when JUCE's Linux peer sleeps while
# nothing is to be painted, JUCE starts no process to learn the desktop's
# settings and JUCE's threads signal their end.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

# nimbrel_patch_juce_module_unit(<module> <copy folder> <file>...): every
# target that compiles JUCE's <module> compiles a copy of its unit made in
# build/<copy folder>, which includes a patched copy of each <file>, given as
# "<JUCE 7 path>|<JUCE 8 path>|<what it is>|<patches of the series>" (paths
# relative to the module).
#
# The unit's text, with every file it includes by a relative path named by its
# full path: the JUCE tree's, the same in every checkout, so that ccache still
# shares the object between checkouts. Then the files are patched and the unit
# includes the copies beside it instead.
function(nimbrel_patch_juce_module_unit module copy_folder)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    set(module_unit "${module_sources}")
    list(FILTER module_unit INCLUDE REGEX "/${module}\\.cpp$")
    list(LENGTH module_unit count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${module}.cpp is not among the sources of ${module}: ${module_sources}")
    endif()
    get_filename_component(module_dir "${module_unit}" DIRECTORY)

    set(module_patched_dir "${CMAKE_BINARY_DIR}/${copy_folder}")
    file(READ "${module_unit}" unit_text)
    string(REPLACE "\r\n" "\n" unit_text "${unit_text}")
    string(REGEX REPLACE "\n([ ]*)#include \"([^\"]*)\"" "\n\\1#include \"${module_dir}/\\2\"" unit_text "${unit_text}")
    foreach(juce_file IN LISTS ARGN)
        string(REPLACE "|" ";" juce_file "${juce_file}")
        list(GET juce_file 0 juce7_name)
        list(GET juce_file 1 juce8_name)
        list(GET juce_file 2 what)
        list(GET juce_file 3 patches)
        if(EXISTS "${module_dir}/${juce8_name}")
            set(name "${juce8_name}")
        else()
            set(name "${juce7_name}")
        endif()
        set(at -1)
        foreach(indent IN ITEMS " " "")
            if(at EQUAL -1)
                set(original_include "\n${indent}#include \"${module_dir}/${name}\"\n")
                set(include_indent "${indent}")
                string(FIND "${unit_text}" "${original_include}" at)
            endif()
        endforeach()
        if(at EQUAL -1)
            message(FATAL_ERROR "${module_unit} does not include ${name} as JUCE 7.0.5 and 8.0.10 do: "
                                "check cmake/juce-linux-gui.cmake against this JUCE.")
        endif()
        nimbrel_apply_juce_patches("${patches}" "${module_dir}/${name}" "${what}" patched_text)
        get_filename_component(file_name "${name}" NAME)
        nimbrel_write_if_changed("${module_patched_dir}/${file_name}" "${patched_text}")
        string(REPLACE "${original_include}" "\n${include_indent}#include \"${file_name}\"   // Nimbrel's patched copy, beside this file\n"
               unit_text "${unit_text}")
    endforeach()

    get_filename_component(unit_name "${module_unit}" NAME)
    set(patched_unit "${module_patched_dir}/${unit_name}")
    nimbrel_write_if_changed("${patched_unit}" "${unit_text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${module_unit}")

    list(FIND module_sources "${module_unit}" index)
    list(REMOVE_AT module_sources ${index})
    list(INSERT module_sources ${index} "${patched_unit}")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "${module_sources}")
endfunction()

# JUCE 7 names the window files juce_linux_Windowing.cpp and
# x11/juce_linux_XWindowSystem.cpp, JUCE 8 juce_Windowing_linux.cpp and
# juce_XWindowSystem_linux.cpp.
nimbrel_patch_juce_module_unit(juce_gui_basics juce-linux-gui
    "native/juce_linux_Windowing.cpp|native/juce_Windowing_linux.cpp|window peer|linux-gui/26-peer-vblank.patch"
    "native/x11/juce_linux_XWindowSystem.cpp|native/juce_XWindowSystem_linux.cpp|X11 window system|linux-gui/27-no-child-process.patch")
nimbrel_patch_juce_module_unit(juce_events juce-linux-events
    "timers/juce_Timer.cpp|timers/juce_Timer.cpp|timer thread|events/")
