// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/window/trends_window.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/colours.h"
#include "records/text_escape.h"

namespace vmd::trends {
namespace {

constexpr int kRefreshMilliseconds = 40;
// The plot is drawn again when a pixel column has passed (at the hour's span 4 to 5 seconds), at
// most at the refresh's rate.
constexpr std::int64_t kSlowestPlotMs = 5000;
// The readout of the latest report changes at a rate people can read.
constexpr std::int64_t kLatestReadoutMs = 250;

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ValueText(std::size_t trace, float value) {
  if (std::isnan(value)) return QStringLiteral("-");
  const Axis axis = Traces()[trace].axis;
  const int decimals = axis == Axis::Volts || axis == Axis::Amperes ? 2 : 1;
  return QString::number(static_cast<double>(value), 'f', decimals) + QChar(' ') +
         Utf8(Traces()[trace].unit);
}

QColor ToColour(Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// A warning that leaves the program running (the link and the recording go on meanwhile).
void Warn(QWidget* parent, const QString& title, const QString& text, const QString& name) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace

TrendsWindow::TrendsWindow(std::unique_ptr<HidController> controller,
                           const PlotViewFactory& plotFactory, QWidget* parent)
    : QMainWindow(parent), session_(std::make_unique<TrendSession>(std::move(controller))) {
  setObjectName(QStringLiteral("TrendsWindow"));
  setWindowTitle(QStringLiteral("VMD220 Trends"));
  plot_ = plotFactory(this);
  BuildControls();
  refreshTimer_.setObjectName(QStringLiteral("refreshTimer"));
  refreshTimer_.setInterval(kRefreshMilliseconds);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { Refresh(); });
  refreshTimer_.start();
  SetSpan(2);  // one minute to begin with
  Refresh();
}

TrendsWindow::~TrendsWindow() {
  refreshTimer_.stop();
  // The session (and its link) goes before the controls that show it.
  session_.reset();
}

void TrendsWindow::BuildControls() {
  resize(1180, 760);
  auto* toolbar = addToolBar(QStringLiteral("Trends"));
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setMovable(false);
  toolbar->addWidget(new QLabel(QStringLiteral(" Span "), toolbar));
  spanBox_ = new QComboBox(toolbar);
  spanBox_->setObjectName(QStringLiteral("spanBox"));
  for (const Span& span : kSpans) spanBox_->addItem(QString::fromLatin1(span.name));
  connect(spanBox_, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetSpan(static_cast<std::size_t>(std::max(index, 0))); });
  toolbar->addWidget(spanBox_);
  pauseAction_ = toolbar->addAction(QStringLiteral("Pause"));
  pauseAction_->setObjectName(QStringLiteral("pauseAction"));
  pauseAction_->setCheckable(true);
  connect(pauseAction_, &QAction::toggled, this, [this](bool on) { SetPaused(on); });
  toolbar->addSeparator();
  QAction* exportAction = toolbar->addAction(QStringLiteral("Export plot\u2026"));
  exportAction->setObjectName(QStringLiteral("exportAction"));
  connect(exportAction, &QAction::triggered, this, [this] {
    QString filter;
#ifdef VMD_TRENDS_SVG
    const QString formats = QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)");
#else
    const QString formats = QStringLiteral("PNG image (*.png)");
#endif
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export the plot"),
                                     QStringLiteral("vmd220-trends.png"), formats, &filter);
    if (path.isEmpty()) return;
    QString chosen = path;
    if (!chosen.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) &&
        !chosen.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive))
      chosen += filter.startsWith(QStringLiteral("SVG")) ? QStringLiteral(".svg")
                                                         : QStringLiteral(".png");
    ExportPlot(chosen);
  });
  recordAction_ = toolbar->addAction(QStringLiteral("Record\u2026"));
  recordAction_->setObjectName(QStringLiteral("recordAction"));
  recordAction_->setCheckable(true);
  connect(recordAction_, &QAction::triggered, this, [this](bool on) {
    if (!on) {
      StopRecording();
      return;
    }
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Record to"),
                                                      QStringLiteral("vmd220-recording.csv"),
                                                      QStringLiteral("CSV file (*.csv)"));
    if (path.isEmpty() || StartRecording(path)) recordAction_->setChecked(false);
  });
  QAction* saveEvents = toolbar->addAction(QStringLiteral("Save events\u2026"));
  saveEvents->setObjectName(QStringLiteral("saveEventsAction"));
  connect(saveEvents, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the events"),
                                                      QStringLiteral("vmd220-events.csv"),
                                                      QStringLiteral("CSV file (*.csv)"));
    if (!path.isEmpty()) SaveEvents(path);
  });

  // The plot with the trace switches beside it and the cursor's readout below.
  auto* plotArea = new QWidget(this);
  auto* plotLayout = new QGridLayout(plotArea);
  plotLayout->setContentsMargins(4, 4, 4, 0);
  plotLayout->addWidget(plot_->Widget(), 0, 0);
  plot_->Widget()->installEventFilter(this);
  plot_->Widget()->setMouseTracking(false);
  auto* traces = new QGroupBox(QStringLiteral("Traces"), plotArea);
  auto* traceLayout = new QVBoxLayout(traces);
  for (std::size_t t = 0; t < kTraceCount; ++t) {
    auto* box = new QCheckBox(
        Utf8(Traces()[t].name) + QStringLiteral(" (") + Utf8(Traces()[t].unit) + QChar(')'),
        traces);
    box->setObjectName(QStringLiteral("traceBox%1").arg(t));
    box->setChecked(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, TraceColour(t));
    box->setPalette(palette);
    connect(box, &QCheckBox::toggled, this, [this, t](bool on) { SetTraceShown(t, on); });
    traceLayout->addWidget(box);
    traceBoxes_[t] = box;
  }
  traceLayout->addStretch(1);
  plotLayout->addWidget(traces, 0, 1);
  readout_ = new QLabel(plotArea);
  readout_->setObjectName(QStringLiteral("readout"));
  readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  readout_->setWordWrap(true);
  plotLayout->addWidget(readout_, 1, 0, 1, 2);
  plotLayout->setColumnStretch(0, 1);
  plotLayout->setRowStretch(0, 1);

  // The events, and the errors with their counts.
  auto* eventsArea = new QSplitter(Qt::Horizontal, this);
  eventModel_ = new EventTableModel(session_->Events(), session_->StartUnixMs(), this);
  eventTable_ = new QTableView(eventsArea);
  eventTable_->setObjectName(QStringLiteral("eventTable"));
  eventTable_->setModel(eventModel_);
  eventTable_->verticalHeader()->setVisible(false);
  eventTable_->verticalHeader()->setDefaultSectionSize(eventTable_->fontMetrics().height() + 4);
  eventTable_->horizontalHeader()->setStretchLastSection(true);
  eventTable_->setColumnWidth(EventTableModel::kTimeColumn, 100);
  eventTable_->setColumnWidth(EventTableModel::kKindColumn, 100);
  eventTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  eventTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The list follows the newest event unless the person scrolled away from the end.
  connect(eventTable_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    followEvents_ = value == eventTable_->verticalScrollBar()->maximum();
  });

  auto* errorsBox = new QGroupBox(QStringLiteral("Errors since start"), eventsArea);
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
  errorsLayout->addWidget(errorTable_);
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
  eventsArea->addWidget(eventTable_);
  eventsArea->addWidget(errorsBox);
  eventsArea->setStretchFactor(0, 3);
  eventsArea->setStretchFactor(1, 2);

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(plotArea);
  split->addWidget(eventsArea);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  setCentralWidget(split);

  linkLabel_ = new QLabel(this);
  linkLabel_->setObjectName(QStringLiteral("linkLabel"));
  linkLabel_->setAutoFillBackground(true);
  linkLabel_->setMargin(2);
  recordLabel_ = new QLabel(this);
  recordLabel_->setObjectName(QStringLiteral("recordLabel"));
  statusBar()->addWidget(linkLabel_);
  statusBar()->addWidget(recordLabel_, 1);
}

// --- What the person does --------------------------------------------------------------------

void TrendsWindow::SetSpan(std::size_t index) {
  span_ = std::min(index, kSpans.size() - 1);
  if (spanBox_->currentIndex() != static_cast<int>(span_))
    spanBox_->setCurrentIndex(static_cast<int>(span_));
  plotDirty_ = true;
  RedrawPlot();
}

void TrendsWindow::SetPaused(bool paused) {
  if (paused == pausedAt_.has_value()) return;
  if (paused)
    pausedAt_ = session_->NowMs();
  else
    pausedAt_.reset();
  pauseAction_->setChecked(paused);
  pauseAction_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  RedrawPlot();
}

void TrendsWindow::SetTraceShown(std::size_t trace, bool shown) {
  if (traceBoxes_.at(trace)->isChecked() != shown) traceBoxes_[trace]->setChecked(shown);
  plot_->SetTraceVisible(trace, shown);
}

void TrendsWindow::SetCursorTime(std::optional<std::int64_t> sessionMs) {
  cursorMs_ = sessionMs;
  plot_->SetCursor(sessionMs);
  RefreshReadout();
}

void TrendsWindow::AcknowledgeAll() {
  session_->Events().AcknowledgeAll();
  errorsShownAt_ = UINT64_MAX;
  RefreshErrors();
}

void TrendsWindow::AcknowledgeSelected() {
  const auto rows = errorTable_->selectionModel()->selectedRows();
  for (const QModelIndex& row : rows) {
    const QVariant code = errorTable_->item(row.row(), 0)->data(Qt::UserRole);
    session_->Events().Acknowledge(static_cast<std::uint8_t>(code.toUInt()));
  }
  errorsShownAt_ = UINT64_MAX;
  RefreshErrors();
}

std::optional<QString> TrendsWindow::StartRecording(const QString& path) {
  if (const auto failure = session_->StartRecording(path.toStdString())) {
    const QString message = QString::fromStdString(*failure);
    recordAction_->setChecked(false);
    RefreshStatusBar();
    Warn(this, QStringLiteral("Recording"), message, QStringLiteral("recordingMessage"));
    return message;
  }
  recordFailureShown_.clear();
  recordAction_->setChecked(true);
  recordAction_->setText(QStringLiteral("Stop recording"));
  RefreshStatusBar();
  return std::nullopt;
}

void TrendsWindow::StopRecording() {
  session_->StopRecording();
  recordAction_->setChecked(false);
  recordAction_->setText(QStringLiteral("Record\u2026"));
  RefreshStatusBar();
}

std::optional<QString> TrendsWindow::SaveEvents(const QString& path) {
  // The name as chosen, in Unicode: an 8-bit name would not reach every file on Windows.
  std::ofstream out(std::filesystem::path(path.toStdU16String()),
                    std::ios::binary | std::ios::trunc);
  if (out) {
    session_->Events().WriteCsv(out, session_->StartUnixMs());
    out.flush();
  }
  if (out) return std::nullopt;
  const QString message = QStringLiteral("The events could not be saved to ") + path +
                          QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
  Warn(this, QStringLiteral("Save events"), message, QStringLiteral("saveEventsMessage"));
  return message;
}

std::optional<QString> TrendsWindow::ExportPlot(const QString& path) {
  RedrawPlot();
  QString error;
  const bool svg = path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
  if (svg ? plot_->SaveSvg(path, error) : plot_->SavePng(path, error)) return std::nullopt;
  const QString message = QStringLiteral("The plot could not be exported: ") + error;
  Warn(this, QStringLiteral("Export plot"), message, QStringLiteral("exportMessage"));
  return message;
}

bool TrendsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == plot_->Widget()) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->buttons() & Qt::LeftButton) {
        if (auto time = plot_->TimeAt(static_cast<int>(mouse->position().x()))) SetCursorTime(time);
      } else if (mouse->buttons() & Qt::RightButton) {
        SetCursorTime(std::nullopt);
      }
    } else if (event->type() == QEvent::Resize) {
      plotDirty_ = true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- Refresh ---------------------------------------------------------------------------------

std::int64_t TrendsWindow::PlotIntervalMs() const {
  const std::int64_t column = kSpans[span_].ms / std::max(plot_->Columns(), 1);
  return std::clamp<std::int64_t>(column, kRefreshMilliseconds, kSlowestPlotMs);
}

void TrendsWindow::RedrawPlot() {
  const std::int64_t end = pausedAt_.value_or(session_->NowMs());
  session_->Values().Decimate(AlignedWindow(end, kSpans[span_].ms, plot_->Columns()), decimated_);
  plot_->Show(decimated_, session_->StartUnixMs());
  lastPlotMs_ = session_->NowMs();
  plottedReports_ = session_->StatusReports();
  plotDirty_ = false;
}

void TrendsWindow::Refresh() {
  const std::int64_t now = session_->NowMs();
  if (plotDirty_ || (!pausedAt_ && session_->StatusReports() != plottedReports_ &&
                     now - lastPlotMs_ >= PlotIntervalMs()))
    RedrawPlot();
  const std::uint64_t before = static_cast<std::uint64_t>(eventModel_->rowCount());
  eventModel_->Sync();
  if (followEvents_ && static_cast<std::uint64_t>(eventModel_->rowCount()) != before)
    eventTable_->scrollToBottom();
  RefreshErrors();
  if (cursorMs_ || now - lastReadoutMs_ >= kLatestReadoutMs) {
    RefreshReadout();
    lastReadoutMs_ = now;
  }
  RefreshStatusBar();
}

void TrendsWindow::RefreshErrors() {
  const EventLog& log = session_->Events();
  if (errorsShownAt_ == log.ErrorsVersion()) return;
  errorsShownAt_ = log.ErrorsVersion();
  // The driver's five errors always, and any other code it reported.
  std::vector<std::uint8_t> codes{1, 2, 3, 4, 5};
  for (const std::uint8_t code : log.OccurredErrors())
    if (code > 5) codes.push_back(code);
  errorTable_->setRowCount(static_cast<int>(codes.size()));
  const QColor marked(255, 200, 200);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const ErrorStats& stats = log.Stats(codes[i]);
    const QString cells[] = {
        QString::fromStdString(ErrorName(codes[i])), QString::number(stats.count),
        stats.count ? ClockText(session_->StartUnixMs(), stats.lastMs) : QStringLiteral("-"),
        stats.marked  ? QStringLiteral("NEW")
        : stats.count ? QStringLiteral("acknowledged")
                      : QString()};
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* item = errorTable_->item(static_cast<int>(i), column);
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

void TrendsWindow::RefreshReadout() {
  const History& history = session_->Values();
  std::optional<Sample> sample;
  QString title;
  if (cursorMs_) {
    sample = history.Nearest(*cursorMs_);
    title = QStringLiteral("Cursor ");
  } else if (history.Size() > 0) {
    sample = history.At(history.Size() - 1);
    title = QStringLiteral("Latest ");
  }
  if (!sample) {
    readout_->setText(QStringLiteral("No report yet"));
    return;
  }
  QStringList parts;
  for (std::size_t t = 0; t < kTraceCount; ++t)
    parts << Utf8(Traces()[t].name) + QStringLiteral(" ") + ValueText(t, sample->values[t]);
  QString text = title + ClockText(session_->StartUnixMs(), sample->timeMs) +
                 QStringLiteral(":  ") + parts.join(QStringLiteral(" \u00b7 "));
  if (sample->errorCode != 0)
    text +=
        QStringLiteral("  \u00b7 Error: ") + QString::fromStdString(ErrorName(sample->errorCode));
  if (readout_->text() != text) readout_->setText(text);
}

void TrendsWindow::RefreshStatusBar() {
  const TrendLink& link = session_->Link();
  QString text;
  Rgb background = clIndicatorOff;
  switch (link.State()) {
    case LinkState::NoConnection:
      text = QStringLiteral("No connection");
      break;
    case LinkState::Disconnected:
      text = QStringLiteral("Disconnected");
      break;
    case LinkState::Connected:
      background = clIndicatorOn;
      text = link.Identified() ? Utf8(records::Utf8FromWindows1252(link.ConnectionText()))
                               : QStringLiteral("Connected");
      if (!link.Answering()) {
        // Attached, but silent: the values shown are the last ones it sent, if any.
        background = clIndicatorOff;
        text += QStringLiteral(" \u2014 not answering");
      }
      break;
  }
  if (linkLabel_->text() != text) {
    linkLabel_->setText(text);
    QPalette palette = linkLabel_->palette();
    palette.setColor(QPalette::Window, ToColour(background));
    linkLabel_->setPalette(palette);
  }

  const Recording& recording = session_->Record();
  QString record;
  if (recording.Active()) {
    record = QStringLiteral("Recording to %1: %2 rows")
                 .arg(QString::fromStdString(recording.Path()))
                 .arg(recording.Rows());
  } else if (!recording.Failure().empty()) {
    record = QString::fromStdString(recording.Failure());
  }
  if (recordLabel_->text() != record) {
    recordLabel_->setText(record);
    recordLabel_->setStyleSheet(recording.Active() || recording.Failure().empty()
                                    ? QString()
                                    : QStringLiteral("color: rgb(200,0,0); font-weight: bold"));
  }
  if (!recording.Active() && !recording.Failure().empty() &&
      recordFailureShown_ != recording.Failure()) {
    // The recording stopped by itself: said once, without stopping the program.
    recordFailureShown_ = recording.Failure();
    recordAction_->setChecked(false);
    recordAction_->setText(QStringLiteral("Record\u2026"));
    Warn(this, QStringLiteral("Recording stopped"), QString::fromStdString(recording.Failure()),
         QStringLiteral("recordingStoppedMessage"));
  }
}

}  // namespace vmd::trends
