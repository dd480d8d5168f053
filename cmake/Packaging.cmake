# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and the packages `cpack` makes from it.
#   Linux:   the program, the udev rule that gives the logged-in user (and the watch service) access
#            to the driver, the watch service (systemd unit, sysusers, tmpfiles, logrotate), the
#            desktop entry, the icon in the hicolor theme and the AppStream metainfo; `cpack -G DEB`
#            makes the Debian package (postinst/prerm/postrm in dist/debian create the service's user
#            and directories and reload udev's rules and systemd).
#   Windows: the programs with the DLLs and Qt plugins they need beside them; `cpack` makes an
#            installer (NSIS) with Start menu entries and an uninstaller, and a ZIP.
#   macOS:   the application bundle with Qt deployed into it; `cpack` makes a disk image.
# Included at the end of the top-level CMakeLists.txt, after every target and install rule exists.

set(VMD_DESKTOP_ID vmd220-monitor)         # the desktop file name the application sets
set(VMD_APPSTREAM_ID org.vmd220.monitor)   # AppStream component id, the metainfo file's name
set(VMD_PACKAGE_NAME vmd220-monitor)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # udev reads /usr/lib/udev/rules.d (packages) and /etc/udev/rules.d (the administrator), not
  # /usr/local: an install under /usr/local should set this to /etc/udev/rules.d.
  set(VMD_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
      "Where the device rule is installed: relative to the prefix, or absolute")
  set(VMD_UDEV_RULE_FILE ${PROJECT_SOURCE_DIR}/dist/linux/70-vmd220.rules CACHE FILEPATH
      "The udev rule installed as 70-vmd220.rules")
  install(FILES ${VMD_UDEV_RULE_FILE} DESTINATION ${VMD_UDEV_RULES_DIR} RENAME 70-vmd220.rules)
  # The unattended watch (vmd220-watch@SERIAL.service): its unit, system user, directories and log
  # rotation, where systemd and logrotate read them for the prefix /usr (the package).
  set(VMD_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
      "Where the watch service's unit is installed: relative to the prefix, or absolute")
  install(FILES ${PROJECT_SOURCE_DIR}/dist/linux/vmd220-watch@.service
          DESTINATION ${VMD_SYSTEMD_UNIT_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/dist/linux/vmd220-watch.sysusers
          DESTINATION lib/sysusers.d RENAME vmd220-watch.conf)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/linux/vmd220-watch.tmpfiles
          DESTINATION lib/tmpfiles.d RENAME vmd220-watch.conf)
  # logrotate reads /etc/logrotate.d only, whatever the prefix.
  set(VMD_LOGROTATE_DIR "/etc/logrotate.d" CACHE STRING "Where the watch's log rotation is installed")
  install(FILES ${PROJECT_SOURCE_DIR}/dist/linux/vmd220-watch.logrotate
          DESTINATION ${VMD_LOGROTATE_DIR} RENAME vmd220-watch)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/linux/${VMD_DESKTOP_ID}.desktop
                ${PROJECT_SOURCE_DIR}/dist/linux/${VMD_DESKTOP_ID}-demo.desktop
                ${PROJECT_SOURCE_DIR}/dist/linux/vmd220-trends.desktop
                ${PROJECT_SOURCE_DIR}/dist/linux/vmd220-trends-demo.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/icons/vmd220-monitor.png
                ${PROJECT_SOURCE_DIR}/trends/icons/vmd220-trends.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/app/icons/vmd220-monitor.svg
                ${PROJECT_SOURCE_DIR}/trends/icons/vmd220-trends.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/linux/${VMD_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Manual pages and the Debian changelog, compressed as Debian wants them (gzip -9n: no name, no
  # time stamp, so the same source gives the same bytes); the copyright file and the README beside.
  find_program(VMD_GZIP gzip REQUIRED)
  set(compressed)
  foreach(source IN ITEMS docs/vmd220-pc.1 docs/vmd220-pc-demo.1 docs/vmd220ctl.1
                         docs/vmd220-trends.1 dist/debian/changelog)
    get_filename_component(name ${source} NAME)
    set(output ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/compressed
      COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${VMD_GZIP} ${PROJECT_SOURCE_DIR}/${source}
              ${output}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
    list(APPEND compressed ${output})
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  install(FILES ${PROJECT_BINARY_DIR}/compressed/vmd220-pc.1.gz
                ${PROJECT_BINARY_DIR}/compressed/vmd220-pc-demo.1.gz
                ${PROJECT_BINARY_DIR}/compressed/vmd220ctl.1.gz
                ${PROJECT_BINARY_DIR}/compressed/vmd220-trends.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(VMD_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VMD_PACKAGE_NAME})
  install(FILES ${PROJECT_BINARY_DIR}/compressed/changelog.gz ${PROJECT_SOURCE_DIR}/dist/debian/copyright
                ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${VMD_DOC_DIR})
  # What the README shows and links to, at the same place beside it.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VMD_DOC_DIR}/docs
          FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.svg")
  # The README's example alert rules, to copy into Prometheus' rule files.
  install(FILES ${PROJECT_SOURCE_DIR}/dist/prometheus/vmd220-alerts.yml
          DESTINATION ${VMD_DOC_DIR}/examples)
endif()

if(APPLE)
  set_target_properties(vmd220-pc PROPERTIES
    MACOSX_BUNDLE_BUNDLE_NAME "VMD220 Monitor"
    MACOSX_BUNDLE_GUI_IDENTIFIER ${VMD_APPSTREAM_ID}
    MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION})
endif()

if(APPLE)
  # Qt's deployment (macdeployqt) copies the Qt libraries and the platform plugin into the bundle.
  if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
    qt_generate_deploy_app_script(TARGET vmd220-pc OUTPUT_SCRIPT vmd_deploy_script)
  else()
    qt_generate_deploy_app_script(TARGET vmd220-pc FILENAME_VARIABLE vmd_deploy_script)
  endif()
  install(SCRIPT ${vmd_deploy_script})
endif()

if(WIN32)
  # Every installed program with the DLLs and Qt plugins it loads beside it
  # (cmake/deploy_windows_runtime.cmake), found where Qt, hidapi, QCustomPlot and the compiler's
  # runtime keep them.
  set(deploy_programs)
  set(deploy_search $<TARGET_FILE_DIR:Qt6::Core>)
  foreach(program IN ITEMS vmd220-pc vmd220ctl vmd220-pc-demo vmd220-trends)
    if(TARGET ${program})
      list(APPEND deploy_programs $<TARGET_FILE_NAME:${program}>)
    endif()
  endforeach()
  foreach(library IN ITEMS hidapi::hidapi hidapi::winapi QCustomPlotQt6::QCustomPlotQt6)
    if(TARGET ${library})
      get_target_property(type ${library} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        list(APPEND deploy_search $<TARGET_FILE_DIR:${library}>)
      endif()
    endif()
  endforeach()
  if(MINGW)
    # The compiler's runtime: where the compiler finds it (a cross compiler), or beside it.
    get_filename_component(compiler_bin "${CMAKE_CXX_COMPILER}" DIRECTORY)
    list(APPEND deploy_search "${compiler_bin}")
    foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(IS_ABSOLUTE "${found}")
        get_filename_component(folder "${found}" DIRECTORY)
        list(APPEND deploy_search "${folder}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES deploy_search)
  endif()
  set(deploy_objdump)
  if(NOT CMAKE_HOST_WIN32)
    set(deploy_objdump "${CMAKE_OBJDUMP}")
  endif()
  install(CODE "
    cmake_policy(VERSION 3.25)
    set(VMD_DEPLOY_PROGRAMS \"${deploy_programs}\")
    set(VMD_DEPLOY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(VMD_DEPLOY_SEARCH \"${deploy_search}\")
    set(VMD_DEPLOY_QT_PLUGINS \"${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}\")
    set(VMD_DEPLOY_OBJDUMP \"${deploy_objdump}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/deploy_windows_runtime.cmake\")
  ")
  if(MSVC)
    # The C++ runtime DLLs beside the program, so that it starts without the VC++ redistributable.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
    include(InstallRequiredSystemLibraries)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md"
          PATTERN "*.png" PATTERN "*.svg")
endif()

set(CPACK_PACKAGE_NAME ${VMD_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "VMD220 monitor developers")
set(CPACK_PACKAGE_CONTACT "VMD220 monitor developers <developers@vmd220.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for the VMD220 USB motor driver")
set(CPACK_PACKAGE_DESCRIPTION [[
Shows in one window what a VMD220 motor driver connected over USB is doing:
connection and firmware versions, driver state and error, work mode, the six
configuration switches, four inputs, two outputs and eight analog values with
bars. It only watches the driver, and follows it being plugged in and out.
VMD220 Trends (vmd220-trends) plots the eight values over time, lists every
change and error with counts that stay marked until acknowledged, and
records the reports to a CSV file. The command-line companion vmd220ctl
lists, queries and watches the driver from a terminal. The package's udev
rule lets the logged-in user open the driver without administrator rights.
The service vmd220-watch@SERIAL logs a driver unattended and keeps its
metrics in the Prometheus text format for node_exporter's textfile
collector.]])
set(CPACK_PACKAGE_INSTALL_DIRECTORY "VMD220 Monitor")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32 OR APPLE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
endif()
set(CPACK_STRIP_FILES TRUE)

if(WIN32)
  # An installer (NSIS, 64-bit) with Start menu entries and an uninstaller, and a ZIP of the same.
  set(CPACK_GENERATOR NSIS ZIP)
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")  # makensis builds 32-bit installers otherwise
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_PACKAGE_NAME "VMD220 Monitor")
  set(CPACK_NSIS_DISPLAY_NAME "VMD220 Monitor ${PROJECT_VERSION}")
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/icons/vmd220-monitor.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/app/icons/vmd220-monitor.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\vmd220-pc.exe")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${CMAKE_INSTALL_BINDIR})
  set(CPACK_PACKAGE_EXECUTABLES vmd220-pc "VMD220 Monitor")
  if(TARGET vmd220-pc-demo)
    list(APPEND CPACK_PACKAGE_EXECUTABLES vmd220-pc-demo "VMD220 Monitor demo (simulated driver)")
  endif()
  if(TARGET vmd220-trends)
    list(APPEND CPACK_PACKAGE_EXECUTABLES vmd220-trends "VMD220 Trends")
    # Trends on its simulated driver: a shortcut with an argument, made and removed by hand.
    set(CPACK_NSIS_CREATE_ICONS_EXTRA
        "CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\VMD220 Trends demo (simulated driver).lnk' '$INSTDIR\\${CMAKE_INSTALL_BINDIR}\\vmd220-trends.exe' '--demo'")
    set(CPACK_NSIS_DELETE_ICONS_EXTRA
        "Delete '$SMPROGRAMS\\$MUI_TEMP\\VMD220 Trends demo (simulated driver).lnk'")
  endif()
elseif(APPLE)
  set(CPACK_GENERATOR DragNDrop)
else()
  set(CPACK_GENERATOR DEB)
endif()

# Debian: the library dependencies (Qt 6 Widgets and Gui, hidapi's hidraw backend, libudev, the C++
# runtime; for vmd220-trends QCustomPlot's Qt 6 build, Qt SVG and Qt Print Support) come from
# dpkg-shlibdeps on the installed programs, with the versions they were built against.
# fonts-wine, which brings the Tahoma face of the window, is only recommended: the program falls back
# to a sans-serif face without it, and apt installs recommended packages by default.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The watch service's user comes from systemd-sysusers (as debhelper's packages have it); its log
# rotation from logrotate; its metrics go to node_exporter.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd | systemd-standalone-sysusers | systemd-sysusers")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, logrotate")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland, prometheus-node-exporter")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/postinst ${PROJECT_SOURCE_DIR}/dist/debian/prerm
    ${PROJECT_SOURCE_DIR}/dist/debian/postrm ${PROJECT_SOURCE_DIR}/dist/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)

if(VMD_BUILD_TESTS AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT VMD_SANITIZE)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/packaging ${PROJECT_BINARY_DIR}/tests/packaging)
endif()
if(VMD_BUILD_TESTS AND WIN32 AND CMAKE_CROSSCOMPILING AND TARGET window_probe)
  # The installer, installed and removed under Wine (tests/packaging/check_windows_installer.sh).
  find_program(VMD_MAKENSIS makensis)
  if(VMD_MAKENSIS)
    add_test(NAME packaging_windows_installer
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/check_windows_installer.sh
        --cpack ${CMAKE_CPACK_COMMAND}
        --build-dir ${PROJECT_BINARY_DIR}
        --probe $<TARGET_FILE:window_probe>
        --version ${PROJECT_VERSION}
        --work-dir ${PROJECT_BINARY_DIR}/tests/packaging/windows-installer)
    set_tests_properties(packaging_windows_installer PROPERTIES LABELS packaging TIMEOUT 900)
  else()
    message(STATUS "makensis not found: the installer test is not registered")
  endif()
endif()
