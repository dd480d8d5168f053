// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/file_argument.h"

namespace vmd::cli {

std::filesystem::path PathFromArgument(const std::string& argument) {
#ifdef _WIN32
  // The bytes are read as char8_t, so the path decodes them as UTF-8 rather than in the ANSI code
  // page.
  return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
#else
  return argument;
#endif
}

}  // namespace vmd::cli
