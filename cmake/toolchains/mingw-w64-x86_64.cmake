# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the Windows programs (64-bit) with Debian's MinGW-w64, posix thread model (for
# std::thread and std::mutex): packages g++-mingw-w64-x86-64-posix, mingw-w64-tools.
#
# The Windows libraries come from VMD_WINDOWS_DEPS (scripts/windows/build-deps.sh makes it: the
# environment variable of that name, or ~/.cache/vmd220-windows): Qt in qt6-mingw/, hidapi,
# googletest and qcustomplot each in a folder of its own. Qt's build tools (moc, rcc, uic) are the
# host's own Qt 6 tools (qt6-base-dev-tools), of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VMD_WINDOWS_DEPS)
  if(DEFINED ENV{VMD_WINDOWS_DEPS})
    set(VMD_WINDOWS_DEPS "$ENV{VMD_WINDOWS_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(VMD_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/vmd220-windows")
  else()
    set(VMD_WINDOWS_DEPS "$ENV{HOME}/.cache/vmd220-windows")
  endif()
endif()
set(VMD_WINDOWS_DEPS "${VMD_WINDOWS_DEPS}" CACHE PATH "Windows libraries (scripts/windows/build-deps.sh)")
set(_deps qt6-mingw hidapi googletest qcustomplot)
list(TRANSFORM _deps PREPEND "${VMD_WINDOWS_DEPS}/")
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${_deps})
set(CMAKE_PREFIX_PATH ${_deps})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# Programs built here run under Wine (wine-run.sh): CTest's tests and try_run. Not while building
# the libraries themselves (VMD_NO_WINE_EMULATOR).
find_program(VMD_WINE NAMES wine NO_CMAKE_FIND_ROOT_PATH)
if(VMD_WINE AND NOT VMD_NO_WINE_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VMD_WINDOWS_DEPS})
endif()
