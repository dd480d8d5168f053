// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording opened from a file. The file is read in blocks on a thread of its own, so that the
// caller's thread stays free: it can watch the progress and cancel. Once read, the file can be
// followed as it grows: each look reads what was appended since (a row still being written waits
// for its end), and tells when the file was cut short or replaced.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "records/recording_reader.h"
#include "trends/recording_import.h"
#include "trends/report_store.h"

namespace vmd::trends {

class RecordingFile {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  // Starts reading `path` at once.
  explicit RecordingFile(std::filesystem::path path);
  // Cancels a read in progress and waits for its thread.
  ~RecordingFile();
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // While the first read goes on (the rest below is for after it).
  bool Loading() const { return !done_.load(std::memory_order_acquire); }
  double Progress() const;  // 0 to 1
  void Cancel() { cancel_.store(true); }

  // After the first read: whether it gave a store; if not, why (a sentence).
  bool Opened() const { return !Loading() && failure_.empty(); }
  const std::string& Failure() const { return failure_; }
  const ReportStore& Store() const { return *import_.Store(); }
  ReportStore& Store() { return *import_.Store(); }
  const records::RecordingReader& Reader() const { return reader_; }
  const RecordingImport& Import() const { return import_; }
  std::uint64_t Bytes() const { return bytes_; }  // read so far

  enum class Growth { None, Grew, Replaced, Gone };
  // Reads at most `maxBytes` of what was appended since the last look. Replaced: the file is
  // shorter than what was read, or starts with other bytes (written anew): open it again. Gone:
  // it cannot be read any more.
  Growth Follow(std::size_t maxBytes = 4 * kBlockBytes);

  // "1 row could not be read and was skipped: line 12 (…)", what else the reading noticed, or "".
  std::string Notes() const;

 private:
  void ReadAll();
  void Fail(std::string why);

  std::filesystem::path path_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
  std::atomic<std::uint64_t> progressBytes_{0};
  std::uint64_t totalBytes_ = 0;
  std::uint64_t bytes_ = 0;
  std::string head_;  // the file's first bytes, to tell a file written anew
  RecordingImport import_;
  records::RecordingReader reader_{import_};
  std::string failure_;
  std::thread thread_;  // last: it uses the members above
};

}  // namespace vmd::trends
