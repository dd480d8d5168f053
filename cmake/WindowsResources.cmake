# SPDX-License-Identifier: GPL-3.0-or-later
# vmd_windows_resources(TARGET DESCRIPTION TEXT [ICON FILE.ico]): on Windows, gives a program its
# icon (Explorer, the task bar, the Start menu) and version information (the file's properties).
function(vmd_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DESCRIPTION;ICON" "" ${ARGN})
  set(VMD_RC_NAME ${target})
  set(VMD_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  if(ARG_ICON)
    set(VMD_RC_ICON_LINE "IDI_ICON1 ICON \"${ARG_ICON}\"")
  else()
    set(VMD_RC_ICON_LINE "")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
