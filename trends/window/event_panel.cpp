// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/window/event_panel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "trends/event_marks.h"

namespace vmd::trends {

// The events whose kind is among the marks asked for and whose text holds the text asked for.
class EventPanel::Filter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  // Builds a splitter over one EventLog, which ShowLog can swap, with a filtered event table on
  // one side and an error table on the other. The find box and the kind box both pass through
  // SetFilter into the Filter proxy, which keeps the rows whose mark shares a bit with the chosen
  // mask and whose event text holds the typed text. Choosing an event row, or double-clicking an
  // error, hands a session time in milliseconds to the `chosen` callback. Refresh syncs the table
  // model, scrolls to new events while the view sits at the bottom, and rebuilds the error table
  // only when the log's ErrorsVersion has moved.
  void Set(const QString& text, unsigned marks) {
    marks_ = marks;
    // Case-insensitive, so a search for "short circuit" also finds "Short circuit".
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(EventTableModel::kEventColumn);
    setFilterFixedString(text);  // filters anew, the marks included
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    // A mask of 0 puts no limit on the kind.
    if (marks_ != 0) {
      const QModelIndex index = sourceModel()->index(row, 0, parent);
      // The mark is read from column 0 of the source model. A row passes when any of its mark bits
      // is in the mask.
      if ((index.data(EventTableModel::kMarkRole).toUInt() & marks_) == 0) return false;
    }
    // The base class then applies the fixed text to the event column.
    return QSortFilterProxyModel::filterAcceptsRow(row, parent);
  }

 private:
  unsigned marks_ = 0;
};

EventPanel::EventPanel(EventLog& log, std::int64_t startUnixMs,
                       std::function<void(std::int64_t)> chosen, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      log_(&log),
      startUnixMs_(startUnixMs),
      chosen_(std::move(chosen)) {
  setObjectName(QStringLiteral("eventPanel"));
  auto* eventsBox = new QWidget(this);
  auto* eventsLayout = new QVBoxLayout(eventsBox);
  eventsLayout->setContentsMargins(0, 0, 0, 0);
  auto* filterRow = new QHBoxLayout;
  findBox_ = new QLineEdit(eventsBox);
  findBox_->setObjectName(QStringLiteral("findEvents"));
  findBox_->setPlaceholderText(QStringLiteral("Find events (such as: short circuit)"));
  findBox_->setClearButtonEnabled(true);
  kindBox_ = new QComboBox(eventsBox);
  kindBox_->setObjectName(QStringLiteral("eventKinds"));
  // The item data is the mark mask, and 0 means all events.
  kindBox_->addItem(QStringLiteral("All events"), 0U);
  kindBox_->addItem(QStringLiteral("Errors"), static_cast<unsigned>(kErrorMark));
  kindBox_->addItem(QStringLiteral("Driver state"), static_cast<unsigned>(kStateMark));
  kindBox_->addItem(QStringLiteral("Link"), static_cast<unsigned>(kLinkMark));
  kindBox_->addItem(QStringLiteral("Switches, inputs, outputs"),
                    static_cast<unsigned>(kSignalMark));
  filterRow->addWidget(findBox_, 1);
  filterRow->addWidget(kindBox_);
  eventsLayout->addLayout(filterRow);
  const auto filterChanged = [this] {
    SetFilter(findBox_->text(), kindBox_->currentData().toUInt());
  };
  connect(findBox_, &QLineEdit::textChanged, this, filterChanged);
  connect(kindBox_, &QComboBox::currentIndexChanged, this, filterChanged);

  model_ = new EventTableModel(log, startUnixMs, this);
  filter_ = new Filter(this);
  filter_->setSourceModel(model_);
  table_ = new QTableView(eventsBox);
  table_->setObjectName(QStringLiteral("eventTable"));
  table_->setModel(filter_);
  table_->verticalHeader()->setVisible(false);
  // The rows are four pixels taller than a line of the font.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setColumnWidth(EventTableModel::kTimeColumn, 100);
  table_->setColumnWidth(EventTableModel::kKindColumn, 100);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setToolTip(QStringLiteral("Choose an event to see it in the plot"));
  eventsLayout->addWidget(table_);
  // The list follows the newest event unless the person scrolled away from the end.
  connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { followEvents_ = value == table_->verticalScrollBar()->maximum(); });
  // `clicked` and `activated` both choose. The index row is a row of the filtered view, which
  // ChooseRow expects.
  connect(table_, &QTableView::clicked, this,
          [this](const QModelIndex& index) { ChooseRow(index.row()); });
  connect(table_, &QTableView::activated, this,
          [this](const QModelIndex& index) { ChooseRow(index.row()); });

  auto* errorsBox = new QGroupBox(QStringLiteral("Errors since start"), this);
  errorsBox->setObjectName(QStringLiteral("errorsBox"));
  errorsBox_ = errorsBox;
  auto* errorsLayout = new QVBoxLayout(errorsBox);
  errorSummary_ = new QLabel(errorsBox);
  errorSummary_->setObjectName(QStringLiteral("errorSummary"));
  errorsLayout->addWidget(errorSummary_);
  errorTable_ = new QTableWidget(0, 4, errorsBox);
  errorTable_->setObjectName(QStringLiteral("errorTable"));
  errorTable_->setHorizontalHeaderLabels({QStringLiteral("Error"), QStringLiteral("Count"),
                                          QStringLiteral("Last"), QStringLiteral("")});
  errorTable_->verticalHeader()->setVisible(false);
  errorTable_->horizontalHeader()->setStretchLastSection(true);
  errorTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  errorTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  errorTable_->setColumnWidth(0, 130);
  errorTable_->setColumnWidth(1, 50);
  errorTable_->setColumnWidth(2, 95);
  errorTable_->setToolTip(QStringLiteral("Double-click an error to see where it last began"));
  errorsLayout->addWidget(errorTable_);
  // An error's last beginning, in the plot.
  connect(errorTable_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    // Every cell of an error row holds the error code under Qt::UserRole. Column 0 is read here.
    const QTableWidgetItem* item = errorTable_->item(row, 0);
    if (item == nullptr || log_ == nullptr) return;
    const ErrorStats& stats =
        log_->Stats(static_cast<std::uint8_t>(item->data(Qt::UserRole).toUInt()));
    // An error that never occurred has no time to show.
    if (stats.count > 0 && chosen_) chosen_(stats.lastMs);
  });
  auto* buttons = new QHBoxLayout;
  auto* acknowledge = new QPushButton(QStringLiteral("Acknowledge"), errorsBox);
  acknowledge->setObjectName(QStringLiteral("acknowledgeButton"));
  connect(acknowledge, &QPushButton::clicked, this, [this] { AcknowledgeSelected(); });
  auto* acknowledgeAll = new QPushButton(QStringLiteral("Acknowledge all"), errorsBox);
  acknowledgeAll->setObjectName(QStringLiteral("acknowledgeAllButton"));
  connect(acknowledgeAll, &QPushButton::clicked, this, [this] { AcknowledgeAll(); });
  buttons->addWidget(acknowledge);
  buttons->addWidget(acknowledgeAll);
  errorsLayout->addLayout(buttons);

  addWidget(eventsBox);
  addWidget(errorsBox);
  // The event list gets three parts of the width and the errors two.
  setStretchFactor(0, 3);
  setStretchFactor(1, 2);
}

void EventPanel::ShowLog(EventLog& log, std::int64_t startUnixMs, const QString& title) {
  log_ = &log;
  startUnixMs_ = startUnixMs;
  model_->SetLog(log, startUnixMs);
  static_cast<QGroupBox*>(errorsBox_)->setTitle(title);
  // Resetting the shown version makes the RefreshErrors call below rebuild the table for the new
  // log.
  errorsShownAt_ = UINT64_MAX;
  // Another run opens at its first event, not following new ones.
  followEvents_ = false;
  table_->scrollToTop();
  RefreshErrors();
}

void EventPanel::Refresh() {
  const int before = model_->rowCount();
  model_->Sync();
  // The view scrolls only when rows were added, and only while it follows.
  if (followEvents_ && model_->rowCount() != before) table_->scrollToBottom();
  RefreshErrors();
}

void EventPanel::SetFilter(const QString& text, unsigned marks) {
  // Only values that differ are written back. When the controls' own signals call here, nothing is
  // set again.
  if (findBox_->text() != text) findBox_->setText(text);
  const int kind = kindBox_->findData(marks);
  // findData gives -1 for a mask not offered in the combo box. The box then stays as it is, while
  // the filter still uses the mask.
  if (kind >= 0 && kindBox_->currentIndex() != kind) kindBox_->setCurrentIndex(kind);
  filter_->Set(text, marks);
}

void EventPanel::ChooseRow(int row) {
  // The row belongs to the filtered view, and the data is read through the proxy, so no mapping to
  // the source is needed.
  const QModelIndex index = filter_->index(row, EventTableModel::kEventColumn);
  if (!index.isValid()) return;
  table_->selectRow(row);
  // kTimeRole holds the event's session time in milliseconds.
  if (chosen_) chosen_(index.data(EventTableModel::kTimeRole).toLongLong());
}

void EventPanel::AcknowledgeAll() {
  if (log_ == nullptr) return;
  log_->AcknowledgeAll();
  RefreshErrors();
}

void EventPanel::AcknowledgeSelected() {
  if (log_ == nullptr) return;
  const auto rows = errorTable_->selectionModel()->selectedRows();
  for (const QModelIndex& row : rows) {
    // The code is read from column 0 of each selected row.
    const QVariant code = errorTable_->item(row.row(), 0)->data(Qt::UserRole);
    log_->Acknowledge(static_cast<std::uint8_t>(code.toUInt()));
  }
  RefreshErrors();
}

void EventPanel::RefreshErrors() {
  // The table is rebuilt only when the log's ErrorsVersion differs from the version last shown.
  if (log_ == nullptr || errorsShownAt_ == log_->ErrorsVersion()) return;
  const EventLog& log = *log_;
  errorsShownAt_ = log.ErrorsVersion();
  // The driver's five errors always, and any other code it reported.
  std::vector<std::uint8_t> codes{1, 2, 3, 4, 5};
  for (const std::uint8_t code : log.OccurredErrors())
    if (code > 5) codes.push_back(code);
  errorTable_->setRowCount(static_cast<int>(codes.size()));
  const QColor marked(255, 200, 200);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const ErrorStats& stats = log.Stats(codes[i]);
    // The fourth cell reads "NEW" while the error is marked, "acknowledged" once it has occurred
    // but is no longer marked, and stays empty for an error that never occurred.
    const QString cells[] = {
        QString::fromStdString(ErrorName(codes[i])), QString::number(stats.count),
        stats.count ? ClockText(startUnixMs_, stats.lastMs) : QStringLiteral("-"),
        stats.marked  ? QStringLiteral("NEW")
        : stats.count ? QStringLiteral("acknowledged")
                      : QString()};
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* item = errorTable_->item(static_cast<int>(i), column);
      // Items are created once and reused on later refreshes. Only new rows need new items.
      if (item == nullptr) {
        item = new QTableWidgetItem;
        errorTable_->setItem(static_cast<int>(i), column, item);
      }
      item->setText(cells[column]);
      item->setData(Qt::UserRole, unsigned{codes[i]});
      item->setBackground(stats.marked ? QBrush(marked) : QBrush());
    }
  }
  const std::size_t unacknowledged = log.MarkedErrors();
  errorSummary_->setText(
      unacknowledged == 0
          ? QStringLiteral("No unacknowledged error")
          : QStringLiteral("%1 error kind(s) not yet acknowledged").arg(unacknowledged));
  errorSummary_->setStyleSheet(unacknowledged == 0 ? QString()
                                                   : QStringLiteral("color: rgb(200,0,0); "
                                                                    "font-weight: bold"));
}

}  // namespace vmd::trends
