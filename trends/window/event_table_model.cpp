// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/window/event_table_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>

#include "trends/event_marks.h"

namespace vmd::trends {

// Shows an EventLog as a three-column table (clock time, kind, text) whose rows are the log's
// events in deque order, with row 0 holding sequence number first_. SetLog resets the model and
// then calls Sync. Sync removes rows from the top for events the log dropped and appends rows for
// events it gained, so views get only those changes. data reads each row straight from the log's
// deque, so a row is correct only if Sync has run since the log last changed. ClockText turns a
// session time into local clock text.
QString ClockText(std::int64_t startUnixMs, std::int64_t sessionMs) {
  return QDateTime::fromMSecsSinceEpoch(startUnixMs + sessionMs)
      .toLocalTime()
      .toString(QStringLiteral("HH:mm:ss.zzz"));
}

void EventTableModel::SetLog(const EventLog& log, std::int64_t startUnixMs) {
  // The reset brackets the pointer swap, so no view reads rows of the old log from the new one;
  // the Sync after it brings in the whole new log as a single insert.
  beginResetModel();
  log_ = &log;
  startUnixMs_ = startUnixMs;
  first_ = 0;
  rows_ = 0;
  endResetModel();
  Sync();
}

void EventTableModel::Sync() {
  const std::deque<Event>& events = log_->Events();
  // With the log empty, TotalAdded takes the place of the front sequence, so every row shown
  // counts as dropped.
  const std::uint64_t logFirst = events.empty() ? log_->TotalAdded() : events.front().sequence;
  if (logFirst > first_ && rows_ > 0) {
    // Clamped to the rows shown, in case the log dropped more than the table holds. For example,
    // first_ 10, rows_ 5 and a front sequence of 13 remove rows 0 to 2 and leave 2 rows.
    const auto gone = static_cast<std::size_t>(std::min<std::uint64_t>(logFirst - first_, rows_));
    beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
    rows_ -= gone;
    first_ += gone;
    endRemoveRows();
  }
  // Set even when nothing was removed (rows_ 0), so row 0 matches the log's front from now on.
  first_ = logFirst;
  // Continuing that example, a log of 4 events inserts rows 2 and 3.
  if (events.size() > rows_) {
    beginInsertRows({}, static_cast<int>(rows_), static_cast<int>(events.size()) - 1);
    rows_ = events.size();
    endInsertRows();
  }
}

int EventTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_);
}

int EventTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant EventTableModel::data(const QModelIndex& index, int role) const {
  // The deque is checked as well as rows_, since the log may have changed since the last Sync.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_)) return {};
  const std::deque<Event>& events = log_->Events();
  const auto row = static_cast<std::size_t>(index.row());
  if (row >= events.size()) return {};
  const Event& event = events[row];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case kTimeColumn:
        return ClockText(startUnixMs_, event.timeMs);
      case kKindColumn: {
        const std::string_view name = EventKindName(event.kind);
        return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
      }
      case kEventColumn:
        return QString::fromStdString(event.text);
      default:
        return {};
    }
  }
  // The raw session milliseconds, unlike the text of the time column.
  if (role == kTimeRole) return QVariant::fromValue<qint64>(event.timeMs);
  if (role == kMarkRole) return static_cast<unsigned>(MarkOf(event.kind));
  // Error events are drawn in red in every column.
  if (role == Qt::ForegroundRole && event.kind == EventKind::Error)
    return QBrush(QColor(200, 0, 0));
  return {};
}

QVariant EventTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  switch (section) {
    case kTimeColumn:
      return QStringLiteral("Time");
    case kKindColumn:
      return QStringLiteral("Kind");
    case kEventColumn:
      return QStringLiteral("Event");
    default:
      return {};
  }
}

}  // namespace vmd::trends
