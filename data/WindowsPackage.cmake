# The Windows program as one folder: zelvaro.exe with every DLL it loads beside it, Qt's
# platform and style plugins below it, and the licences; packed as a ZIP, and as an
# installer with a Start menu entry where NSIS is installed (cpack -G ZIP or -G NSIS).
install(TARGETS zelvaro RUNTIME DESTINATION .)

# Qt's DLLs and plugins, from the imported targets of the Windows Qt.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
foreach(qt_module Core Gui Widgets)
  install(FILES $<TARGET_FILE:Qt6::${qt_module}> DESTINATION .)
endforeach()
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
  get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_prefix ${qt_core_dll} DIRECTORY)
get_filename_component(qt_prefix ${qt_prefix} DIRECTORY)
install(FILES ${qt_prefix}/plugins/platforms/qwindows.dll DESTINATION platforms)
if(EXISTS ${qt_prefix}/plugins/styles/qwindowsvistastyle.dll)
  install(FILES ${qt_prefix}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
endif()

# PortAudio and libsndfile beside Qt in the same prefix; MinGW's C++ runtime, which the
# DLLs were linked against (zelvaro.exe itself carries its own).
file(GLOB audio_dlls ${qt_prefix}/bin/libportaudio*.dll ${qt_prefix}/bin/*sndfile*.dll)
if(NOT audio_dlls)
  message(FATAL_ERROR "PortAudio's and libsndfile's DLLs are not in ${qt_prefix}/bin")
endif()
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
    message(FATAL_ERROR "MinGW's ${runtime} not found")
  endif()
  list(APPEND runtime_dlls ${runtime_path})
endforeach()
install(FILES ${audio_dlls} ${runtime_dlls} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md
        DESTINATION .)

set(CPACK_PACKAGE_NAME Zelvaro)
set(CPACK_PACKAGE_VENDOR Zelvaro)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tinnitus ohrweise abgleichen")
set(CPACK_PACKAGE_FILE_NAME zelvaro-${PROJECT_VERSION}-windows-x64)
set(ZELVARO_WINDOWS_ZIP ${CPACK_PACKAGE_FILE_NAME}.zip PARENT_SCOPE)
set(ZELVARO_WINDOWS_INSTALLER ${CPACK_PACKAGE_FILE_NAME}.exe PARENT_SCOPE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Zelvaro)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_NSIS_DISPLAY_NAME Zelvaro)
set(CPACK_NSIS_PACKAGE_NAME Zelvaro)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/data/icons/org.zelvaro.Zelvaro.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/data/icons/org.zelvaro.Zelvaro.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME zelvaro.exe)
set(CPACK_NSIS_MENU_LINKS zelvaro.exe Zelvaro)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for a 64-bit program: NSIS's x86 stub would install into
# "Program Files (x86)" and write the 32-bit registry view, and needs a 32-bit loader.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
include(CPack)
