// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event log as a table for a view: time, kind, what happened. It follows the log by the
// events' sequence numbers, so that taking in new events and losing the oldest costs only the
// rows that changed.

#include <QAbstractTableModel>

#include "trends/event_log.h"

namespace vmd::trends {

class EventTableModel : public QAbstractTableModel {
 public:
  enum Column { kTimeColumn, kKindColumn, kEventColumn, kColumnCount };
  // The event's time (milliseconds since the run's start) and its mark (event_marks.h).
  static constexpr int kTimeRole = Qt::UserRole;
  static constexpr int kMarkRole = Qt::UserRole + 1;

  EventTableModel(const EventLog& log, std::int64_t startUnixMs, QObject* parent = nullptr)
      : QAbstractTableModel(parent), log_(&log), startUnixMs_(startUnixMs) {}

  // Shows another log from now on (a recording opened, or the live run again).
  void SetLog(const EventLog& log, std::int64_t startUnixMs);
  // Takes in the events the log gained, and lets go of those it dropped, since the last call.
  void Sync();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const EventLog* log_;
  std::int64_t startUnixMs_;
  std::uint64_t first_ = 0;  // sequence number of row 0
  std::size_t rows_ = 0;
};

// "15:12:03.120", the local clock time of a session time.
QString ClockText(std::int64_t startUnixMs, std::int64_t sessionMs);

}  // namespace vmd::trends
