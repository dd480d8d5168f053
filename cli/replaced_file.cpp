// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/replaced_file.h"

#include <QCoreApplication>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace vmd::cli {
namespace {

// Why the last operation failed, as the system says it.
std::string SystemReason(const char* otherwise) {
  const int error = errno;
  return error != 0 ? std::generic_category().message(error) : std::string(otherwise);
}

}  // namespace

ReplacedFile::ReplacedFile(std::filesystem::path path) : path_(std::move(path)) {
  // One per process, so that two programs told the same file never write into each other's text.
  std::filesystem::path name(".");
  name += path_.filename();
  name += "." + std::to_string(QCoreApplication::applicationPid()) + ".tmp";
  beside_ = path_;
  beside_.replace_filename(name);
}

std::optional<std::string> ReplacedFile::Write(std::string_view text) const {
  std::error_code ignored;
  errno = 0;
  std::ofstream file(beside_, std::ios::binary | std::ios::trunc);
  if (!file) return SystemReason("cannot create a file beside it");
  errno = 0;
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();  // the data reaches the system here: a full disk says so now
  if (!file) {
    std::string reason = SystemReason("the system did not take the text");
    std::filesystem::remove(beside_, ignored);
    return reason;
  }
  // No fsync: the file is written again within an interval, and a reader after a crash finds
  // the old text, the new one, or (on a file system that delays data past a rename) none.
  std::error_code error;
  std::filesystem::rename(beside_, path_, error);
  if (error) {
    std::filesystem::remove(beside_, ignored);
    return "the new text could not take the file's place: " + error.message();
  }
  return std::nullopt;
}

}  // namespace vmd::cli
