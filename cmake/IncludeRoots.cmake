# SPDX-License-Identifier: GPL-3.0-or-later
# Each library of the program gets an include root of its own: a folder in the build tree that
# holds a single link to the library's source folder. `#include "link/discovery.h"` then resolves
# only in code that links vmd_link (directly or through a library that exports it), so the
# compiler checks the layers: common and protocol at the bottom, display and link above them, the
# window and vmd220ctl on top. Where the system cannot make the link (Windows without developer
# mode), the library falls back to the whole source tree and the check is left to other builds.

# vmd_include_root(TARGET FOLDER): FOLDER is the library's folder below the source root, as its
# headers are included ("link/hid" for "link/hid/hid_device.h").
function(vmd_include_root target folder)
  string(REPLACE "/" "-" root_name "${folder}")
  set(root "${CMAKE_BINARY_DIR}/include-roots/${root_name}")
  set(entry "${root}/${folder}")
  if(NOT IS_SYMLINK "${entry}")
    get_filename_component(parent "${entry}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${entry}" RESULT failed SYMBOLIC)
    if(failed)
      message(STATUS "No include root of its own for ${target} (${failed}): it sees every folder")
      target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
      return()
    endif()
  endif()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
