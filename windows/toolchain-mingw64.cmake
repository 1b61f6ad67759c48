# Cross-builds for 64-bit Windows with Debian's MinGW-w64 GCC (the POSIX
# thread model, so that the C++ standard library has std::thread and
# std::mutex). With -DNIMBREL_MINGW_ROOT=<root>, the private root that
# windows/mingw-toolchain.sh sets up (Debian 12's GCC over mingw-w64 12's
# headers and libraries, which JUCE 8 needs) is used; without it, the
# system's MinGW-w64 10, which is enough for programs that do not use JUCE
# (the VST3 SDK's validator in scripts/validate.sh).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NIMBREL_MINGW_TRIPLE x86_64-w64-mingw32)
# try_compile's projects read this file again, and must see the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIMBREL_MINGW_ROOT)
if(NIMBREL_MINGW_ROOT)
    set(CMAKE_C_COMPILER   ${NIMBREL_MINGW_ROOT}/bin/${NIMBREL_MINGW_TRIPLE}-gcc-posix)
    set(CMAKE_CXX_COMPILER ${NIMBREL_MINGW_ROOT}/bin/${NIMBREL_MINGW_TRIPLE}-g++-posix)
    set(CMAKE_FIND_ROOT_PATH ${NIMBREL_MINGW_ROOT}/${NIMBREL_MINGW_TRIPLE})
else()
    set(CMAKE_C_COMPILER   ${NIMBREL_MINGW_TRIPLE}-gcc-posix)
    set(CMAKE_CXX_COMPILER ${NIMBREL_MINGW_TRIPLE}-g++-posix)
    set(CMAKE_FIND_ROOT_PATH /usr/${NIMBREL_MINGW_TRIPLE})
endif()
set(CMAKE_RC_COMPILER  ${NIMBREL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)     # build tools run on Debian
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
