// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording the driver's reports to a CSV file in the command-line companion's schema (the
// columns of `vmd220ctl watch --format csv`), each row handed to the system as it is made, and the
// file synced to its medium once a second. A row that cannot be written whole (a full disk), or a
// sync that fails (a removed medium), stops the recording: the part of a row that did reach the
// file is cut off again, so that every row before it reads back whole.

#include <QFile>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "protocol/driver_protocol.h"
#include "records/record_writer.h"
#include "records/report_records.h"

namespace vmd::trends {

class Recording {
 public:
  Recording();
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Creates (or empties) the file at `path` and writes the header. The reason when it cannot.
  std::optional<std::string> Start(const std::string& path);
  void Stop();
  bool Active() const { return file_.isOpen(); }
  const std::string& Path() const { return path_; }
  std::uint64_t Rows() const { return rows_; }  // rows written since Start
  // Why the recording stopped by itself; empty while it runs or after Stop.
  const std::string& Failure() const { return failure_; }

  // The driver identified itself (device texts 8-bit as the driver sends them): an info row, whose
  // texts and versions the status rows after it carry.
  void Identified(const TDriverInfo& info, const TDriverLimits& limits, const std::string& path);
  void Status(const TDriverStatus& status, const TDriverLimits& limits, const std::string& time);
  // The link lost, or back after a loss this recording holds (a "back" without one is no row).
  void Link(records::LinkEvent event, const std::string& time, const std::string& detail);

 private:
  // Writes what buffer_ gathered (the header, or one row) to the file; on failure stops with the
  // reason.
  void Commit(bool isRow);
  // Syncs the file to its medium once kSyncInterval has passed since the last time; false when
  // that fails (errno says why).
  bool SyncDue();

  static constexpr std::chrono::milliseconds kSyncInterval{1000};

  QFile file_;
  std::string path_;
  std::string failure_;
  std::uint64_t rows_ = 0;
  std::int64_t committedBytes_ = 0;
  bool lost_ = false;  // the last link row said the link was lost
  std::chrono::steady_clock::time_point lastSync_;
  std::ostringstream buffer_;
  std::optional<records::RecordWriter> writer_;  // one per recording: one header each
  records::StatusRecords statusRecords_;
  std::optional<records::OutputRecord> info_;  // carried into a recording started later
};

}  // namespace vmd::trends
