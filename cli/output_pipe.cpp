// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_pipe.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#endif

namespace vmd::cli {

bool ReaderHasGone(int fd) {
#ifdef _WIN32
  // A pipe whose reader has closed it refuses even a write of nothing, with "the pipe is being
  // closed" (or "broken"); one still read takes it and passes nothing on.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) return false;
  DWORD written = 0;
  if (WriteFile(handle, "", 0, &written, nullptr)) return false;
  const DWORD error = GetLastError();
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
#else
  // The writing end of a pipe whose readers are all gone polls as an error.
  pollfd end{fd, POLLOUT, 0};
  return ::poll(&end, 1, 0) == 1 && (end.revents & POLLERR) != 0;
#endif
}

}  // namespace vmd::cli
