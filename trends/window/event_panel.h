// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The events of the run shown, and its errors: the event list, which a text and a kind narrow down
// (to find one short circuit among a shift's events), and beside it each error with its count, when
// it last began and whether it was acknowledged. Choosing an event, or an error, tells its time.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>

#include <functional>

#include "trends/event_log.h"
#include "trends/window/event_table_model.h"

namespace vmd::trends {

class EventPanel : public QSplitter {
 public:
  EventPanel(EventLog& log, std::int64_t startUnixMs,
             std::function<void(std::int64_t timeMs)> chosen, QWidget* parent);

  // Shows another run's events (a recording opened, or the live run again); `title` heads the
  // error counts.
  void ShowLog(EventLog& log, std::int64_t startUnixMs, const QString& title);
  // Takes in what changed in the log.
  void Refresh();

  void AcknowledgeAll();
  void AcknowledgeSelected();
  // Narrows the list to events whose text holds `text` and whose mark is among `marks` (0: all).
  void SetFilter(const QString& text, unsigned marks);
  // Chooses the event in row `row` of the list as shown (filtered).
  void ChooseRow(int row);
  QTableView* Table() const { return table_; }

 private:
  class Filter;

  void RefreshErrors();

  EventLog* log_ = nullptr;
  std::int64_t startUnixMs_;
  std::function<void(std::int64_t)> chosen_;
  EventTableModel* model_;
  Filter* filter_;
  QTableView* table_;
  QLineEdit* findBox_;
  QComboBox* kindBox_;
  QTableWidget* errorTable_;
  QLabel* errorSummary_;
  QWidget* errorsBox_;
  std::uint64_t errorsShownAt_ = UINT64_MAX;  // the log's ErrorsVersion() the error table shows
  bool followEvents_ = true;
};

}  // namespace vmd::trends
