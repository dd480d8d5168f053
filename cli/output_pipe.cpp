// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_pipe.h"

#ifndef _WIN32
#include <poll.h>
#endif

namespace vmd::cli {

bool ReaderHasGone(int fd) {
#ifndef _WIN32
  // The writing end of a pipe whose readers are all gone polls as an error.
  pollfd end{fd, POLLOUT, 0};
  return ::poll(&end, 1, 0) == 1 && (end.revents & POLLERR) != 0;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace vmd::cli
