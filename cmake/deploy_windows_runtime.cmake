# SPDX-License-Identifier: GPL-3.0-or-later
# Install-time step (cmake/Packaging.cmake): puts beside the installed Windows programs every DLL
# they load that is not Windows' own (Qt, hidapi, QCustomPlot, the compiler's runtime) and the Qt
# plugins a Qt Widgets program needs (platform, style, image formats), in the folders where Qt
# looks for them next to the program, as windeployqt lays them out. Works where windeployqt is
# missing (a Qt built without qttools) and when cross-building, with objdump reading the imports.
#
# Variables (set by the install rule): VMD_DEPLOY_PROGRAMS (the programs' file names),
# VMD_DEPLOY_BINDIR (their folder below the prefix), VMD_DEPLOY_SEARCH (folders with the DLLs),
# VMD_DEPLOY_QT_PLUGINS (Qt's plugin folder), VMD_DEPLOY_OBJDUMP (objdump for PE files, when the
# host is not Windows).
set(bindir "${CMAKE_INSTALL_PREFIX}/${VMD_DEPLOY_BINDIR}")
if(DEFINED ENV{DESTDIR})
  set(bindir "$ENV{DESTDIR}${bindir}")
endif()

set(plugins)
foreach(plugin IN ITEMS platforms/qwindows.dll styles/qwindowsvistastyle.dll
                        imageformats/qico.dll imageformats/qgif.dll imageformats/qjpeg.dll
                        imageformats/qsvg.dll iconengines/qsvgicon.dll)
  if(EXISTS "${VMD_DEPLOY_QT_PLUGINS}/${plugin}")
    get_filename_component(folder "${plugin}" DIRECTORY)
    file(INSTALL "${VMD_DEPLOY_QT_PLUGINS}/${plugin}" DESTINATION "${bindir}/${folder}")
    list(APPEND plugins "${bindir}/${plugin}")
  endif()
endforeach()
if(NOT EXISTS "${bindir}/platforms/qwindows.dll")
  message(FATAL_ERROR "Qt's Windows platform plugin is missing in ${VMD_DEPLOY_QT_PLUGINS}")
endif()

set(programs)
foreach(program IN LISTS VMD_DEPLOY_PROGRAMS)
  list(APPEND programs "${bindir}/${program}")
endforeach()

# Windows' own DLLs: the API sets and those of its system folder.
set(windows_own
    advapi32 authz bcrypt cfgmgr32 comctl32 comdlg32 crypt32 d3d11 d3d12 d3d9 dnsapi dwmapi dwrite
    dxgi gdi32 hid imm32 iphlpapi kernel32 mpr msvcrt netapi32 ntdll ole32 oleaut32 opengl32 rpcrt4
    secur32 setupapi shcore shell32 shlwapi uiautomationcore user32 userenv usp10 uxtheme version
    winmm winspool ws2_32 wtsapi32)

set(found)
if(VMD_DEPLOY_OBJDUMP)
  # Cross-built: the imports read with objdump, each looked for without regard to case (Windows'
  # file names are not case-sensitive, the build host's are), and their own imports in turn.
  set(known)
  foreach(folder IN LISTS VMD_DEPLOY_SEARCH)
    file(GLOB dlls "${folder}/*.dll")
    list(APPEND known ${dlls})
  endforeach()
  set(queue ${programs} ${plugins})
  set(seen)
  while(queue)
    list(POP_FRONT queue binary)
    execute_process(COMMAND "${VMD_DEPLOY_OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE headers
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${VMD_DEPLOY_OBJDUMP} cannot read ${binary}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
    foreach(import IN LISTS imports)
      string(REPLACE "DLL Name: " "" name "${import}")
      string(STRIP "${name}" name)
      string(TOLOWER "${name}" lower)
      if(lower IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${lower}")
      set(match)
      foreach(candidate IN LISTS known)
        get_filename_component(candidate_name "${candidate}" NAME)
        string(TOLOWER "${candidate_name}" candidate_lower)
        if(candidate_lower STREQUAL lower)
          set(match "${candidate}")
          break()
        endif()
      endforeach()
      string(REGEX REPLACE "\\.(dll|drv)$" "" stem "${lower}")
      if(match)
        list(APPEND found "${match}")
        list(APPEND queue "${match}")
      elseif(NOT stem IN_LIST windows_own AND NOT lower MATCHES "^(api|ext)-ms-")
        message(FATAL_ERROR "${name}, which ${binary} loads, was found in none of: ${VMD_DEPLOY_SEARCH}")
      endif()
    endforeach()
  endwhile()
else()
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${programs}
    LIBRARIES ${plugins}
    DIRECTORIES ${VMD_DEPLOY_SEARCH}
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    POST_EXCLUDE_REGEXES "[/\\\\][Ss]ystem32[/\\\\]" "[/\\\\][Ss]ys[Ww][Oo][Ww]64[/\\\\]")
  foreach(name IN LISTS unresolved)
    string(TOLOWER "${name}" lower)
    string(REGEX REPLACE "\\.(dll|drv)$" "" stem "${lower}")
    if(NOT stem IN_LIST windows_own)
      message(FATAL_ERROR "${name}, which the programs load, was found in none of: ${VMD_DEPLOY_SEARCH}")
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES found)
foreach(library IN LISTS found)
  file(INSTALL "${library}" DESTINATION "${bindir}")
endforeach()

list(LENGTH found count)
message(STATUS "Deployed ${count} libraries and the Qt plugins beside the programs in ${bindir}")
