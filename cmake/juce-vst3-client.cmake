# JUCE's VST3 client (7.0.5 and 8.0.10) takes the size of its private section
# (the bypass switch) from the last bytes of a saved block without checking it
# against the block: a damaged size hands ValueTree::readFromData, and then the
# processor's setStateInformation, a pointer and a size outside the block, and
# the host crashes. Its private tree is then read by a reader that trusts every
# count and level of nesting in it. The vst3-client/ patches of
# cmake/juce-patches/series check both (08-private-section.patch) and mend the
# client further, each saying why and when it can go: the Nimbrel_VST3 target
# compiles a patched copy of the client in the build folder in place of JUCE's
# own file, as neither JUCE tree is ours to change. The configure stops when a
# patch does not fit the JUCE found. This file and its include in
# CMakeLists.txt can go when no patch of those folders is left.

get_target_property(juce_vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set(juce_vst3_client_source "${juce_vst3_client_sources}")
list(FILTER juce_vst3_client_source INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
list(LENGTH juce_vst3_client_source count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "JUCE's VST3 client source is not among the sources of juce_audio_plugin_client_VST3: ${juce_vst3_client_sources}")
endif()

# JUCE 7 keeps the client in VST3/juce_VST3_Wrapper.cpp, which the module's
# file includes, and its Linux message thread in utility/; JUCE 8 keeps the
# client in the module's file itself and the thread in detail/.
get_filename_component(juce_vst3_client_dir "${juce_vst3_client_source}" DIRECTORY)
file(STRINGS "${juce_vst3_client_source}" juce_vst3_wrapper_include REGEX "^#include \"VST3/juce_VST3_Wrapper.cpp\"")
if(juce_vst3_wrapper_include)
    set(juce_vst3_client_code "${juce_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp")
else()
    set(juce_vst3_client_code "${juce_vst3_client_source}")
endif()
if(EXISTS "${juce_vst3_client_dir}/detail/juce_LinuxMessageThread.h")
    set(juce_message_thread "${juce_vst3_client_dir}/detail/juce_LinuxMessageThread.h")
else()
    set(juce_message_thread "${juce_vst3_client_dir}/utility/juce_LinuxMessageThread.h")
endif()
file(STRINGS "${juce_vst3_client_dir}/../juce_core/system/juce_StandardHeader.h" juce_major_version_line
     REGEX "^#define JUCE_MAJOR_VERSION +[0-9]+")
string(REGEX MATCH "[0-9]+$" juce_major_version "${juce_major_version_line}")
if(NOT juce_major_version MATCHES "^(7|8)$")
    message(FATAL_ERROR "JUCE's VST3 client is patched for JUCE 7.0.5 and 8.0.10, "
                        "not the JUCE ${juce_major_version} in ${juce_vst3_client_dir}")
endif()

set(patched_dir "${CMAKE_BINARY_DIR}/juce-vst3-client")
set(patched_client "${patched_dir}/juce_audio_plugin_client_VST3.cpp")
nimbrel_apply_juce_patches(vst3-client "${juce_vst3_client_code}" "VST3 client" client_text)

# The client's Linux message thread: the copy of the client includes the
# patched copy of the thread's header, made here beside it, in place of
# JUCE's own. It is included after the event loop's internal header (which
# has no include guard of its own), whose interface it uses. These lines and
# the message thread's patches can go when JUCE's message thread blocks until
# it has something to do, opens no display before a window is asked for, and
# does not wait for a thread it could not start (the message-thread/ patches).
nimbrel_apply_juce_patches(message-thread "${juce_message_thread}" "message thread" message_thread_text)
nimbrel_write_if_changed("${patched_dir}/juce_LinuxMessageThread.h" "${message_thread_text}")

set(message_thread_include_pattern "\n#include [<\"](\\.\\./utility/|juce_audio_plugin_client/detail/)juce_LinuxMessageThread\\.h[>\"]\n")
set(event_loop_include_pattern "\n( #include [<\"]juce_events/native/juce_(linux_EventLoopInternal|EventLoopInternal_linux)\\.h[>\"])\n")
string(REGEX MATCHALL "${message_thread_include_pattern}" found_message_thread "${client_text}")
string(REGEX MATCHALL "${event_loop_include_pattern}" found_event_loop "${client_text}")
list(LENGTH found_message_thread message_thread_count)
list(LENGTH found_event_loop event_loop_count)
if(NOT message_thread_count EQUAL 1 OR NOT event_loop_count EQUAL 1)
    message(FATAL_ERROR "${juce_vst3_client_code} does not include the message thread and the event loop's internal header "
                        "once each, as JUCE 7.0.5 and 8.0.10 do: check cmake/juce-vst3-client.cmake against this JUCE.")
endif()
string(REGEX REPLACE "${message_thread_include_pattern}" "\n" client_text "${client_text}")
string(REGEX REPLACE "${event_loop_include_pattern}"
       "\n\\1\n #include <fcntl.h>\n #include <poll.h>\n #include \"juce_LinuxMessageThread.h\"   // Nimbrel's patched copy, beside this file\n"
       client_text "${client_text}")
nimbrel_write_if_changed("${patched_client}" "${client_text}")

# The copy's quoted includes ("../utility/...") are found where the original's
# are; the state format's header, which the patch includes, in plugin/.
get_filename_component(juce_vst3_client_code_dir "${juce_vst3_client_code}" DIRECTORY)
set_source_files_properties("${patched_client}" TARGET_DIRECTORY Nimbrel_VST3
    PROPERTIES INCLUDE_DIRECTORIES "${juce_vst3_client_code_dir};${PROJECT_SOURCE_DIR}/plugin")

list(FIND juce_vst3_client_sources "${juce_vst3_client_source}" index)
list(REMOVE_AT juce_vst3_client_sources ${index})
list(INSERT juce_vst3_client_sources ${index} "${patched_client}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${juce_vst3_client_sources}")
