# cmake -D folder=<folder> -P fresh_folder.cmake: empties <folder>, making it if need be.
cmake_minimum_required(VERSION 3.22)
if(NOT folder)
    message(FATAL_ERROR "fresh_folder.cmake: give -D folder=<folder>")
endif()
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
