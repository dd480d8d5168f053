// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file of --output: appended to, so that a log goes on across runs, and opened afresh when
// asked (SIGHUP, after logrotate moved it away): a new file then gets its CSV header again.

#include <fstream>
#include <optional>
#include <string>

namespace vmd::cli {

class OutputFile {
 public:
  // Opens the file `argument` names for appending; the reason (a message) when it cannot.
  std::optional<std::string> Open(const std::string& argument);
  // Closes it and opens the file of that name again (perhaps a new one).
  std::optional<std::string> Reopen();

  std::ofstream& Stream() { return stream_; }
  // Whether the file held output when it was opened: a CSV header is there already.
  bool HeldOutput() const { return heldOutput_; }

 private:
  std::string argument_;
  std::ofstream stream_;
  bool heldOutput_ = false;
};

}  // namespace vmd::cli
