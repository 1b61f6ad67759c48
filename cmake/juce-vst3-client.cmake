# JUCE's VST3 client (7.0.5 and 8.0.10) takes the size of its private section
# (the bypass switch) from the last bytes of a saved block without checking it
# against the block: a damaged size hands ValueTree::readFromData, and then the
# processor's setStateInformation, a pointer and a size outside the block, and
# the host crashes. Its private tree is then read by a reader that trusts every
# count and level of nesting in it. cmake/juce-vst3-private-section.patch checks
# both; the Nimbrel_VST3 target compiles a patched copy of the client in the
# build folder in place of JUCE's own file, as neither JUCE tree is ours to
# change. The same patch fits 7.0.5 and 8.0.10; the configure stops when it
# does not fit the JUCE found. This file, the patch and its include in
# CMakeLists.txt can go when JUCE's client checks the private section itself.
# cmake/juce-vst3-ardour-preset.patch, applied after it, keeps Ardour 7.3 from
# freezing as a preset is loaded; it says when it can go.

set(NIMBREL_CLIENT_PATCHES
    "${CMAKE_CURRENT_LIST_DIR}/juce-vst3-private-section.patch"   # checks the saved private section
    "${CMAKE_CURRENT_LIST_DIR}/juce-vst3-ardour-preset.patch")    # no restart inside Ardour's preset load

get_target_property(juce_vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set(juce_vst3_client_source "${juce_vst3_client_sources}")
list(FILTER juce_vst3_client_source INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
list(LENGTH juce_vst3_client_source count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "JUCE's VST3 client source is not among the sources of juce_audio_plugin_client_VST3: ${juce_vst3_client_sources}")
endif()

# JUCE 7 keeps the client in VST3/juce_VST3_Wrapper.cpp, which the module's
# file includes; JUCE 8 keeps it in the module's file itself.
get_filename_component(juce_vst3_client_dir "${juce_vst3_client_source}" DIRECTORY)
file(STRINGS "${juce_vst3_client_source}" juce_vst3_wrapper_include REGEX "^#include \"VST3/juce_VST3_Wrapper.cpp\"")
if(juce_vst3_wrapper_include)
    set(juce_vst3_client_code "${juce_vst3_client_dir}/VST3/juce_VST3_Wrapper.cpp")
else()
    set(juce_vst3_client_code "${juce_vst3_client_source}")
endif()

# JUCE's files have CRLF line ends and the patch LF ones: the copy is patched with LF line ends.
set(patched_dir "${CMAKE_BINARY_DIR}/juce-vst3-client")
set(patched_client "${patched_dir}/juce_audio_plugin_client_VST3.cpp")
file(READ "${juce_vst3_client_code}" client_text)
string(REPLACE "\r\n" "\n" client_text "${client_text}")
file(WRITE "${patched_dir}/unpatched.cpp" "${client_text}")

find_program(NIMBREL_PATCH_PROGRAM patch REQUIRED)
file(COPY_FILE "${patched_dir}/unpatched.cpp" "${patched_dir}/patched.cpp")
foreach(client_patch IN LISTS NIMBREL_CLIENT_PATCHES)
    execute_process(
        COMMAND "${NIMBREL_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
                --input "${client_patch}" "${patched_dir}/patched.cpp"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR "${client_patch} does not apply to ${juce_vst3_client_code}: "
                            "this JUCE's VST3 client differs from 7.0.5 and 8.0.10, check the patch against it.\n${patch_output}")
    endif()
endforeach()
# The client's Linux message thread, patched the same way: the copy of the
# client includes a patched copy of the thread's header, made here beside it,
# in place of JUCE's own. It is included after the event loop's internal
# header (which has no include guard of its own), whose interface it uses.
# These lines and cmake/juce-linux-message-thread.patch can go when JUCE's
# message thread blocks until it has something to do.
if(EXISTS "${juce_vst3_client_dir}/detail/juce_LinuxMessageThread.h")
    set(juce_message_thread "${juce_vst3_client_dir}/detail/juce_LinuxMessageThread.h")       # JUCE 8
else()
    set(juce_message_thread "${juce_vst3_client_dir}/utility/juce_LinuxMessageThread.h")      # JUCE 7
endif()
file(READ "${juce_message_thread}" message_thread_text)
string(REPLACE "\r\n" "\n" message_thread_text "${message_thread_text}")
file(WRITE "${patched_dir}/message_thread_unpatched.h" "${message_thread_text}")
set(NIMBREL_MESSAGE_THREAD_PATCHES
    "${CMAKE_CURRENT_LIST_DIR}/juce-linux-message-thread.patch"            # sleeps until it has work
    "${CMAKE_CURRENT_LIST_DIR}/juce-linux-message-thread-display.patch")   # opens no display itself
file(COPY_FILE "${patched_dir}/message_thread_unpatched.h" "${patched_dir}/message_thread_patched.h")
foreach(message_thread_patch IN LISTS NIMBREL_MESSAGE_THREAD_PATCHES)
    execute_process(
        COMMAND "${NIMBREL_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
                --input "${message_thread_patch}" "${patched_dir}/message_thread_patched.h"
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
    if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR "${message_thread_patch} does not apply to ${juce_message_thread}: "
                            "this JUCE's message thread differs from 7.0.5 and 8.0.10, check the patch against it.\n${patch_output}")
    endif()
endforeach()
file(COPY_FILE "${patched_dir}/message_thread_patched.h" "${patched_dir}/juce_LinuxMessageThread.h" ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NIMBREL_MESSAGE_THREAD_PATCHES} "${juce_message_thread}")

file(READ "${patched_dir}/patched.cpp" client_text)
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
file(WRITE "${patched_dir}/patched.cpp" "${client_text}")

# Unchanged text keeps its time stamp, so a new configure does not rebuild the client.
file(COPY_FILE "${patched_dir}/patched.cpp" "${patched_client}" ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${NIMBREL_CLIENT_PATCHES} "${juce_vst3_client_code}")

# The copy's quoted includes ("../utility/...") are found where the original's
# are; the state format's header, which the patch includes, in plugin/.
get_filename_component(juce_vst3_client_code_dir "${juce_vst3_client_code}" DIRECTORY)
set_source_files_properties("${patched_client}" TARGET_DIRECTORY Nimbrel_VST3
    PROPERTIES INCLUDE_DIRECTORIES "${juce_vst3_client_code_dir};${PROJECT_SOURCE_DIR}/plugin")

list(FIND juce_vst3_client_sources "${juce_vst3_client_source}" index)
list(REMOVE_AT juce_vst3_client_sources ${index})
list(INSERT juce_vst3_client_sources ${index} "${patched_client}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${juce_vst3_client_sources}")
