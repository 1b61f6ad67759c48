# The LV2 bundle (Linux only), built by JUCE's LV2 client from the same
# processor as the VST3 module.
#
# Its URI is defined here for the client's compilation, not left to JUCE:
# Debian's JUCE 7 defines JucePlugin_LV2URI as the plug-in's name before the
# generated JuceLV2Defines.h is read, so the bundle's dsp.ttl would name a
# relative URI (the build folder's file:// path) that the module's descriptor
# does not match. The UI's URI is the plug-in's with ":UI" appended, in JUCE
# 7.0.5 and 8.0.10 alike.
set(NIMBREL_LV2_URI "urn:tovu:nimbrel")
# On the shared code too, whose JUCE sources read the same settings.
target_compile_definitions(Nimbrel PUBLIC "JucePlugin_LV2URI=\"${NIMBREL_LV2_URI}\"")

# JUCE's LV2 client includes the JuceLV2Defines.h that JUCE writes into the
# shared code's generated folder, which the build takes off the include path
# of the shared code (and so of the targets that take its folders) so that
# their objects are the same in every build folder: the LV2 client alone gets
# it back.
get_target_property(nimbrel_generated_sources Nimbrel JUCE_GENERATED_SOURCES_DIRECTORY)
target_include_directories(Nimbrel_LV2 PRIVATE "${nimbrel_generated_sources}")

# The module shows hosts its two descriptors and nothing else.
target_link_options(Nimbrel_LV2 PRIVATE
    "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/linux-lv2-exports.map")

# JUCE's LV2 client (7.0.5 and 8.0.10), patched by the lv2-client/ patches of
# cmake/juce-patches/series in a copy in the build folder that the LV2 target
# compiles in place of JUCE's own file, as the VST3 client is
# (cmake/juce-vst3-client.cmake).
function(nimbrel_patch_juce_lv2_client)
    get_target_property(sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
    set(module_source "${sources}")
    list(FILTER module_source INCLUDE REGEX "/juce_audio_plugin_client_LV2\\.cpp$")
    list(LENGTH module_source count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "JUCE's LV2 client source is not among the sources of juce_audio_plugin_client_LV2: ${sources}")
    endif()

    # JUCE 7 keeps the client in LV2/juce_LV2_Client.cpp, which the module's
    # file includes; JUCE 8 in the module's file itself.
    get_filename_component(module_dir "${module_source}" DIRECTORY)
    file(STRINGS "${module_source}" client_include REGEX "^#include \"LV2/juce_LV2_Client.cpp\"")
    if(client_include)
        set(client_code "${module_dir}/LV2/juce_LV2_Client.cpp")
    else()
        set(client_code "${module_source}")
    endif()

    set(patched_dir "${CMAKE_BINARY_DIR}/juce-lv2-client")   # where nimbrel_apply_juce_patches works
    nimbrel_apply_juce_patches(lv2-client "${client_code}" "LV2 client" client_text)

    # The client's Linux message thread is the one the VST3 client runs
    # (cmake/juce-vst3-client.cmake made its patched text): JUCE's own polls
    # every millisecond, opens the display as the module is loaded and, as it
    # stops, polls for its end in 2 ms sleeps. Its header needs the event
    # loop's internal one, which this client does not include otherwise.
    # These lines go with the series' message-thread patches.
    set(message_thread_include_pattern "\n#include <juce_audio_plugin_client/(utility|detail)/juce_LinuxMessageThread\.h>\n")
    string(REGEX MATCHALL "${message_thread_include_pattern}" found_message_thread "${client_text}")
    list(LENGTH found_message_thread message_thread_count)
    if(NOT message_thread_count EQUAL 1)
        message(FATAL_ERROR "${client_code} does not include JUCE's Linux message thread once, as JUCE 7.0.5 and 8.0.10 do: "
                            "check cmake/juce-lv2-client.cmake against this JUCE.")
    endif()
    if(juce_major_version EQUAL 7)
        set(event_loop_header "juce_events/native/juce_linux_EventLoopInternal.h")
    else()
        set(event_loop_header "juce_events/native/juce_EventLoopInternal_linux.h")
    endif()
    string(REGEX REPLACE "${message_thread_include_pattern}"
           "\n#include <${event_loop_header}>\n#include <fcntl.h>\n#include <poll.h>\n#include \"juce_LinuxMessageThread.h\"   // Nimbrel's patched copy, beside this file\n"
           client_text "${client_text}")
    nimbrel_write_if_changed("${patched_dir}/juce_LinuxMessageThread.h" "${message_thread_text}")

    set(patched_client "${patched_dir}/juce_audio_plugin_client_LV2.cpp")
    nimbrel_write_if_changed("${patched_client}" "${client_text}")

    list(FIND sources "${module_source}" index)
    list(REMOVE_AT sources ${index})
    list(INSERT sources ${index} "${patched_client}")
    set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
nimbrel_patch_juce_lv2_client()
