// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file replaced whole at every write, for readers that may come at any moment (node_exporter's
// textfile collector): the text goes to a file beside it, which then takes its name, so that a
// reader finds the old text or the new one, never a part. The file beside it is hidden and its
// name does not end like the file's (".vmd220.prom.1234.tmp" beside "vmd220.prom"), so that a
// reader of "*.prom" never takes it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmd::cli {

class ReplacedFile {
 public:
  explicit ReplacedFile(std::filesystem::path path);

  // Replaces the file with `text`. On failure the file is left as it was, the file beside it is
  // removed, and the result says why (for a message).
  std::optional<std::string> Write(std::string_view text) const;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path beside_;
};

}  // namespace vmd::cli
