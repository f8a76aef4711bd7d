# Cross build for 64-bit Windows with MinGW-w64 from Debian (g++-mingw-w64-x86-64-posix:
# the posix thread model, which std::thread and std::mutex need). Programs run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELVARO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELVARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVARO_MINGW_TRIPLE}-windres)

# Libraries, headers and packages of the target only; programs of the build machine. The
# target's are MinGW's own and those under any prefix given as CMAKE_FIND_ROOT_PATH, such as
# the Windows Qt, PortAudio and libsndfile of scripts/windows-deps.sh:
#   -DCMAKE_FIND_ROOT_PATH="$(scripts/windows-deps.sh | tail -1)"
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZELVARO_MINGW_TRIPLE})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config likewise reads the .pc files under those prefixes only, never the build
# machine's, whose Linux libraries and include folders would otherwise end up in the build.
# Compiler checks read this file too, in the same process but without the prefixes given:
# they leave the environment alone.
get_property(zelvaro_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT zelvaro_in_try_compile)
  set(zelvaro_pkg_config_dirs "")
  foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
    list(APPEND zelvaro_pkg_config_dirs ${root}/lib/pkgconfig)
  endforeach()
  string(REPLACE ";" ":" zelvaro_pkg_config_dirs "${zelvaro_pkg_config_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${zelvaro_pkg_config_dirs}")
  unset(ENV{PKG_CONFIG_PATH})
endif()

# The C++ runtime and winpthreads go into each program, so it runs without MinGW's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# CTest runs the test programs through Wine; Debian's wine64 package keeps it off PATH.
find_program(ZELVARO_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZELVARO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVARO_WINE64})
endif()
