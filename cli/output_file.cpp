// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output_file.h"

#include <filesystem>

#include "cli/file_argument.h"
#include "records/text_escape.h"

namespace vmd::cli {

std::optional<std::string> OutputFile::Open(const std::string& argument) {
  argument_ = argument;
  const std::filesystem::path path = PathFromArgument(argument_);
  std::error_code error;
  // The size is read before opening, because opening for append creates a missing file. An error,
  // as for a file that does not exist yet, counts as holding no output.
  const auto size = std::filesystem::file_size(path, error);
  heldOutput_ = !error && size > 0;
  stream_.open(path, std::ios::app | std::ios::binary);
  // Only the argument appears in the message, with control characters escaped; the system's reason
  // is not included.
  if (!stream_) return "cannot open " + records::EscapeControls(argument_) + " to append";
  return std::nullopt;
}

std::optional<std::string> OutputFile::Reopen() {
  stream_.close();
  stream_.clear();
  return Open(argument_);
}

}  // namespace vmd::cli
