// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file named on the command line.

#include <filesystem>
#include <string>

namespace vmd::cli {

// The file `argument` names: UTF-8 on Windows (main() takes the arguments in Unicode there), the
// bytes as given elsewhere.
std::filesystem::path PathFromArgument(const std::string& argument);

}  // namespace vmd::cli
