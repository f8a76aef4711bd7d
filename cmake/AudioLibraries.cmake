# Provides the targets zelvaro_portaudio and zelvaro_sndfile.
#
# With ZELVARO_AUDIO_HEADER_DIR set they carry only the two libraries' headers, copied from
# that folder (its other headers, such as a host's C library, must stay out of a cross
# build): the audio code is then compiled but not linked. Otherwise the libraries are found
# through pkg-config (Linux, MSYS2) or, where that is absent or does not know them, through
# their CMake config files (vcpkg).
# Links `interface` to the first of the candidate targets that exists; fails with `missing`
# when none does.
function(zelvaro_link_first_target interface missing)
  foreach(target ${ARGN})
    if(TARGET ${target})
      target_link_libraries(${interface} INTERFACE ${target})
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${missing}")
endfunction()

add_library(zelvaro_portaudio INTERFACE)
add_library(zelvaro_sndfile INTERFACE)

if(ZELVARO_AUDIO_HEADER_DIR)
  set(headers ${CMAKE_BINARY_DIR}/audio-headers)
  foreach(header portaudio.h sndfile.h)
    configure_file(${ZELVARO_AUDIO_HEADER_DIR}/${header} ${headers}/${header} COPYONLY)
  endforeach()
  target_include_directories(zelvaro_portaudio SYSTEM INTERFACE ${headers})
  target_include_directories(zelvaro_sndfile SYSTEM INTERFACE ${headers})
else()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(PORTAUDIO QUIET IMPORTED_TARGET portaudio-2.0)
    pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
  endif()

  if(NOT TARGET PkgConfig::PORTAUDIO)
    # PortAudio's own config file names the package PortAudio; vcpkg's names it portaudio,
    # with the target portaudio (DLL) or portaudio_static.
    find_package(PortAudio CONFIG QUIET)
    find_package(portaudio CONFIG QUIET)
  endif()
  zelvaro_link_first_target(zelvaro_portaudio
    "PortAudio not found: neither through pkg-config (portaudio-2.0) nor through a CMake config file (PortAudio or portaudio)"
    PkgConfig::PORTAUDIO PortAudio::portaudio portaudio portaudio_static)

  if(NOT TARGET PkgConfig::SNDFILE)
    find_package(SndFile CONFIG QUIET)
  endif()
  zelvaro_link_first_target(zelvaro_sndfile
    "libsndfile not found: neither through pkg-config (sndfile) nor through a CMake config file (SndFile)"
    PkgConfig::SNDFILE SndFile::sndfile)
endif()
