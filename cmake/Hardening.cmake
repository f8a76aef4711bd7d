# Optimised Linux builds are hardened as Debian builds its packages: source fortification,
# a stack protector, a position-independent executable and read-only relocations bound at
# start. Debug builds (the sanitizer presets among them) stay as they are: fortification
# needs the optimiser, and the sanitizers bring checks of their own.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT CMAKE_BUILD_TYPE STREQUAL "")
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  set(ZELVARO_HARDENED ON)
else()
  set(ZELVARO_HARDENED OFF)
endif()
