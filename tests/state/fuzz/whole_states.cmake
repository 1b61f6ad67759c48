# cmake -D blocks=<folder> -D states=<folder> -D prefix=<file> -P whole_states.cmake:
# writes each block of <blocks> into the emptied <states> as an input of
# vst3_state_fuzzer that loads it as one whole component state: the block
# behind the one byte of <prefix> (0: one block, no private section made).
cmake_minimum_required(VERSION 3.22)
foreach(variable IN ITEMS blocks states prefix)
    if(NOT ${variable})
        message(FATAL_ERROR "whole_states.cmake: give -D ${variable}=...")
    endif()
endforeach()
file(REMOVE_RECURSE "${states}")
file(MAKE_DIRECTORY "${states}")
file(GLOB block_files "${blocks}/*")
foreach(block IN LISTS block_files)
    get_filename_component(name "${block}" NAME)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${prefix}" "${block}"
        OUTPUT_FILE "${states}/${name}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "whole_states.cmake: could not write ${states}/${name}")
    endif()
endforeach()
list(LENGTH block_files count)
message(STATUS "${count} blocks of ${blocks} written as whole states into ${states}")
