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
# Windows' own look: from Qt 6.7 on one plugin with the Windows 11 style (chosen on Windows
# 11) and the Vista style (before it); earlier Qt has the Vista style alone.
foreach(style qmodernwindowsstyle qwindowsvistastyle)
  if(EXISTS ${qt_prefix}/plugins/styles/${style}.dll)
    install(FILES ${qt_prefix}/plugins/styles/${style}.dll DESTINATION styles)
    break()
  endif()
endforeach()
# Qt's own texts (dialog buttons, context menus) in German.
if(EXISTS ${qt_prefix}/translations/qtbase_de.qm)
  install(FILES ${qt_prefix}/translations/qtbase_de.qm DESTINATION translations)
endif()

# PortAudio and libsndfile beside Qt in the same prefix, with MinGW's C++ runtime, which the
# DLLs were linked against (zelvaro.exe itself carries its own): the prefix's copies, which
# are stripped; the compiler's own carry some 20 MB of debug sections.
set(windows_dlls "")
foreach(dll libportaudio.dll libsndfile-1.dll libstdc++-6.dll libgcc_s_seh-1.dll
            libwinpthread-1.dll)
  if(NOT EXISTS ${qt_prefix}/bin/${dll})
    message(FATAL_ERROR "${dll} is not in ${qt_prefix}/bin")
  endif()
  list(APPEND windows_dlls ${qt_prefix}/bin/${dll})
endforeach()
install(FILES ${windows_dlls} DESTINATION .)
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
# The Start menu entry starts the program in the user's Documents folder, where its two
# files then go: never in the installation folder, which a standard user may not write to.
# Documents itself rather than a folder of the program's inside it: it exists for every
# user, so the entry never starts in a folder that is missing. NSIS gives a shortcut $OUTDIR
# as its working folder; "%USERPROFILE%" in it is expanded when the entry is started, for
# the user who starts it (the installer runs as an administrator). Single quotes and doubled
# backslashes: CPack writes these texts into its configuration file unescaped.
set(CPACK_NSIS_CREATE_ICONS_EXTRA [=[
  StrCpy $OUTDIR '%USERPROFILE%\\Documents'
  CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\Zelvaro.lnk' '$INSTDIR\\zelvaro.exe'
  SetOutPath '$INSTDIR']=])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [=[
  Delete '$SMPROGRAMS\\$MUI_TEMP\\Zelvaro.lnk']=])
# CPack's uninstaller removes its own key below the vendor's; the vendor's, ours alone, goes
# too when nothing else is left in it.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  DeleteRegKey SHCTX 'Software\\Zelvaro\\Zelvaro'
  DeleteRegKey /ifempty SHCTX 'Software\\Zelvaro']=])
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for a 64-bit program: NSIS's x86 stub would install into
# "Program Files (x86)" and write the 32-bit registry view, and needs a 32-bit loader.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
include(CPack)
