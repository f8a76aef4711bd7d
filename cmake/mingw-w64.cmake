# Cross build for 64-bit Windows with MinGW-w64 from Debian (g++-mingw-w64-x86-64-posix:
# the posix thread model, which std::thread and std::mutex need). Programs run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELVARO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELVARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVARO_MINGW_TRIPLE}-windres)

# Libraries, headers and packages of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELVARO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime and winpthreads go into each program, so it runs without MinGW's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# CTest runs the test programs through Wine; Debian's wine64 package keeps it off PATH.
find_program(ZELVARO_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZELVARO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVARO_WINE64})
endif()
