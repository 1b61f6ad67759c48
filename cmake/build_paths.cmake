# nimbrel_build_paths(<target> <name> <path> [<name> <path>...]): gives a
# program the places of this build's files as buildpaths::<name>, declared in
# host/build_paths.h. They are written into one small generated
# source of the program's own: given as definitions, they would differ in
# every object of the program from one build folder to the next, and a build
# in a fresh clone would find none of those objects in ccache.
function(nimbrel_build_paths target)
    set(definitions "#include \"build_paths.h\"\n\n")
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs name path)
        string(APPEND definitions "const char* const buildpaths::${name} = \"${path}\";\n")
    endwhile()
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths.cpp")
    file(GENERATE OUTPUT "${source}" CONTENT "${definitions}")
    target_sources(${target} PRIVATE "${source}")
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/host")
endfunction()
