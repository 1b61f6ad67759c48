# The warnings our own code is held to, in one place: every target of our own
# code links nimbrel_warnings. With NIMBREL_WERROR they are errors; CI turns it
# on (NIMBREL_WERROR=ON in the environment of .ci/run, which the presets in
# CMakePresets.json pass on, and which a configure without a preset reads the
# first time). Users' builds leave it off: another compiler's new warning must
# not stop an install.
#
# JUCE's module sources keep the flags JUCE builds them with, whatever the
# policy: they are not ours to fix, and their objects stay the same for ccache
# whether or not a build holds our code to -Werror. juce_add_plugin and
# juce_add_console_app compile them into the targets they make, so such a
# target names its own sources with nimbrel_own_sources() instead, and only
# those get the flags.
if("$ENV{NIMBREL_WERROR}")
    set(nimbrel_werror_default ON)
else()
    set(nimbrel_werror_default OFF)
endif()
option(NIMBREL_WERROR "Treat warnings in our own code as errors" ${nimbrel_werror_default})

# JUCE's recommended set for this compiler (juce::juce_recommended_warning_flags)
# on top of -Wall -Wextra, taken as flags rather than linked: linked, it would
# reach the JUCE module sources a target compiles too. The set is the one of
# the JUCE we build on (JUCE 8 adds -Wfloat-equal and
# -Wmissing-field-initializers, which JUCE 7's own headers do not pass), so the
# JUCE 8 builds hold our code to the larger one.
#
# The projects of checks around the builds' outputs (tests/windows,
# tests/release) load no JUCE: they take the set from the JUCE tree they are
# given.
if(NOT TARGET juce::juce_recommended_warning_flags)
    foreach(tree IN ITEMS "${NIMBREL_JUCE_DIR}" "${NIMBREL_JUCE8_TREE}")
        if(tree AND EXISTS "${tree}/extras/Build/CMake/JUCEHelperTargets.cmake")
            include("${tree}/extras/Build/CMake/JUCEHelperTargets.cmake")
            break()
        endif()
    endforeach()
endif()
if(NOT TARGET juce::juce_recommended_warning_flags)
    message(FATAL_ERROR "JUCE's recommended warnings (juce::juce_recommended_warning_flags) are not defined: "
                        "include cmake/warnings.cmake after JUCE, or name a JUCE tree with NIMBREL_JUCE_DIR")
endif()
get_target_property(nimbrel_juce_warning_flags juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
if(NOT nimbrel_juce_warning_flags)
    set(nimbrel_juce_warning_flags)
endif()
set(NIMBREL_WARNING_FLAGS -Wall -Wextra ${nimbrel_juce_warning_flags})
if(NIMBREL_WERROR)
    list(APPEND NIMBREL_WARNING_FLAGS -Werror)
endif()

add_library(nimbrel_warnings INTERFACE)
target_compile_options(nimbrel_warnings INTERFACE
    "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<BOOL:$<TARGET_PROPERTY:NIMBREL_OWN_SOURCES_ONLY>>>>:${NIMBREL_WARNING_FLAGS}>")

# nimbrel_own_sources(<target> <source>...): links <target> to the policy and
# gives its flags to the listed sources (ours) alone, for a target that also
# compiles JUCE's module sources.
function(nimbrel_own_sources target)
    target_link_libraries(${target} PRIVATE nimbrel_warnings)
    set_target_properties(${target} PROPERTIES NIMBREL_OWN_SOURCES_ONLY ON)
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target}
        APPEND PROPERTY COMPILE_OPTIONS ${NIMBREL_WARNING_FLAGS})
endfunction()
