// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/recording.h"

#include <cerrno>
#include <cstring>

#include "records/text_escape.h"

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace vmd::trends {

Recording::Recording() = default;

Recording::~Recording() { Stop(); }

std::optional<std::string> Recording::Start(const std::string& path) {
  Stop();
  failure_.clear();
  rows_ = 0;
  committedBytes_ = 0;
  lost_ = false;
  lastSync_ = std::chrono::steady_clock::now();
  path_ = path;
  file_.setFileName(QString::fromStdString(path));
  // Unbuffered: each row goes to the system at once, and a failed write is seen at that row.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    return "cannot create " + path + ": " + file_.errorString().toStdString();
  buffer_.str({});
  writer_.emplace(buffer_, records::Format::Csv, records::Schema::Reports, /*flushEach=*/false);
  statusRecords_ = records::StatusRecords();
  writer_->Begin();
  if (info_) writer_->Carry(*info_);
  Commit(false);
  if (!Active()) return failure_;
  return std::nullopt;
}

void Recording::Stop() {
  if (file_.isOpen()) file_.close();
}

void Recording::Identified(const TDriverInfo& info, const TDriverLimits& limits,
                           const std::string& path) {
  info_ = records::InfoRecord(info, limits, path);
  if (!Active()) return;
  writer_->Write(*info_);
  Commit(true);
}

void Recording::Status(const TDriverStatus& status, const TDriverLimits& limits,
                       const std::string& time) {
  if (!Active()) return;
  writer_->Write(statusRecords_.Record(status, limits, time));
  Commit(true);
}

void Recording::Link(records::LinkEvent event, const std::string& time, const std::string& detail) {
  if (!Active()) return;
  // A link that comes back is a row only after its loss was one.
  if (event == records::LinkEvent::Back && !lost_) return;
  lost_ = event == records::LinkEvent::Lost;
  writer_->Write(records::LinkRecord(event, time, detail));
  Commit(true);
}

bool Recording::SyncDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastSync_ < kSyncInterval) return true;
  lastSync_ = now;
#if defined(Q_OS_UNIX)
  // Written rows sit in the system's cache until it writes them out: syncing now and then puts
  // them on the medium, and is where a medium that was pulled out says so.
  // A file that cannot be synced (a pipe, /dev/null) goes on without.
  return ::fdatasync(file_.handle()) == 0 || errno == EINVAL;
#else
  return true;
#endif
}

void Recording::Commit(bool isRow) {
  const std::string bytes = buffer_.str();
  buffer_.str({});
  // A write the medium takes only in part is followed by one for the rest, which then says why.
  const char* next = bytes.data();
  auto left = static_cast<qint64>(bytes.size());
  while (left > 0) {
    const qint64 written = file_.write(next, left);
    if (written <= 0) break;
    next += written;
    left -= written;
  }
  std::string reason;
  if (left == 0) {
    committedBytes_ += static_cast<qint64>(bytes.size());
    if (isRow) ++rows_;
    if (SyncDue()) return;
    reason = std::strerror(errno);
  } else {
    reason = file_.errorString().toStdString();
  }
  failure_ = "Recording stopped: cannot write to " + path_ + ": " + reason + ". The " +
             std::to_string(rows_) + " rows written before are kept.";
  // A row cut short by the failure is taken off, so that the file ends after a whole row.
  file_.resize(committedBytes_);
  file_.close();
}

}  // namespace vmd::trends
