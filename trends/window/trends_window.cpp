// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/window/trends_window.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalBlocker>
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
#include "trends/event_marks.h"
#include "trends/range_export.h"

namespace vmd::trends {
namespace {

// Every 100 ms, Refresh polls the loading recording, follows a growing recording, and updates the
// plot if due, the events, the readout and the status bar.
constexpr int kRefreshMilliseconds = 100;
// The plot is drawn again when a pixel column has passed, at most at the refresh's rate, at least
// every kSlowestPlotMs, and no more often than keeps its drawing within kDrawShare of one core.
constexpr std::int64_t kSlowestPlotMs = 5000;
// The redraw budget is the average draw cost divided by this share: a 3 ms drawing gives at least
// 300 ms between plots.
constexpr double kDrawShare = 0.01;
// The readout of the latest report changes at a rate people can read.
constexpr std::int64_t kLatestReadoutMs = 250;
// A recording shown is looked at for new rows twice a second.
constexpr std::int64_t kFollowMs = 500;

// The explicit length means the view needs no terminating zero.
QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor ToColour(Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// A warning that leaves the program running (the link and the recording go on meanwhile).
void Warn(QWidget* parent, const QString& title, const QString& text, const QString& name) {
  // The box is not modal: open() returns at once, and WA_DeleteOnClose frees the box when it
  // closes. The object name lets the box be found by that name.
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

std::filesystem::path PathOf(const QString& path) {
  // The name as chosen, in Unicode: an 8-bit name would not reach every file on Windows.
  return std::filesystem::path(path.toStdU16String());
}

}  // namespace

// The plot is made before BuildControls, which places its widget into the layout, and its handlers
// call back into this window. SetSpan needs spanBox_, which BuildActions creates.
TrendsWindow::TrendsWindow(std::unique_ptr<HidController> controller, QWidget* parent)
    : QMainWindow(parent), session_(std::make_unique<TrendSession>(std::move(controller))) {
  setObjectName(QStringLiteral("TrendsWindow"));
  setWindowTitle(QStringLiteral("VMD220 Trends"));
  setAcceptDrops(true);
  LanePlot::Handlers handlers;
  handlers.rangeChosen = [this](TimeRange range) { ShowRange(range); };
  handlers.cursorChosen = [this](std::optional<std::int64_t> time) { SetCursorTime(time); };
  handlers.showAll = [this] { ShowAll(); };
  plot_ = std::make_unique<LanePlot>(this, std::move(handlers));
  BuildActions();
  BuildControls();
  refreshTimer_.setObjectName(QStringLiteral("refreshTimer"));
  refreshTimer_.setInterval(kRefreshMilliseconds);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { Refresh(); });
  refreshTimer_.start();
  SetSpan(2);  // one minute to begin with
  Refresh();
}

// The timer is stopped first so no Refresh runs while members are being destroyed; a recording
// still loading goes before the session.
TrendsWindow::~TrendsWindow() {
  refreshTimer_.stop();
  loading_.reset();
  // The session (and its link) goes before the controls that show it.
  session_.reset();
}

void TrendsWindow::BuildActions() {
  auto* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  auto* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
  auto* toolbar = addToolBar(QStringLiteral("Trends"));
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setMovable(false);

  QAction* open = fileMenu->addAction(QStringLiteral("&Open recording\u2026"));
  open->setObjectName(QStringLiteral("openAction"));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, [this] {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open a recording"), QString(),
                                     QStringLiteral("Recordings (*.csv);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) OpenRecording(path);
  });
  // Following is on by default; its toggled signal goes through SetFollowRecording.
  followAction_ = fileMenu->addAction(QStringLiteral("&Follow the recording as it grows"));
  followAction_->setObjectName(QStringLiteral("followAction"));
  followAction_->setCheckable(true);
  followAction_->setChecked(true);
  connect(followAction_, &QAction::toggled, this, [this](bool on) { SetFollowRecording(on); });
  liveAction_ = fileMenu->addAction(QStringLiteral("Back to the &live driver"));
  liveAction_->setObjectName(QStringLiteral("liveAction"));
  // ShowStore enables this action only while a recording is shown.
  liveAction_->setEnabled(false);
  connect(liveAction_, &QAction::triggered, this, [this] { ShowLive(); });
  fileMenu->addSeparator();

  QAction* exportView = fileMenu->addAction(QStringLiteral("&Export view\u2026"));
  exportView->setObjectName(QStringLiteral("exportAction"));
  exportView->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
  connect(exportView, &QAction::triggered, this, [this] {
    QStringList formats{QStringLiteral("PNG image (*.png)"),
                        QStringLiteral("PDF document (*.pdf)")};
#ifdef VMD_TRENDS_SVG
    formats << QStringLiteral("SVG drawing (*.svg)");
#endif
    formats << QStringLiteral("CSV rows of the time shown (*.csv)");
    QString filter;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export the view"),
                                                      QStringLiteral("vmd220-trends.png"),
                                                      formats.join(QStringLiteral(";;")), &filter);
    if (path.isEmpty()) return;
    QString chosen = path;
    // The dialog's filter gives the file ending: for "PDF document (*.pdf)", the text after "(*"
    // is ".pdf)", and the text before the ')' is ".pdf". It is appended only to a name without a
    // suffix, so "plot" becomes "plot.pdf".
    const QString ending = filter.section(QStringLiteral("(*"), 1).section(QChar(')'), 0, 0);
    if (QFileInfo(chosen).suffix().isEmpty() && !ending.isEmpty()) chosen += ending;
    ExportView(chosen);
  });
  recordAction_ = fileMenu->addAction(QStringLiteral("&Record\u2026"));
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
    // A click has already checked the action. A cancelled dialog, or a StartRecording that returns
    // a failure text, unchecks it again.
    if (path.isEmpty() || StartRecording(path)) recordAction_->setChecked(false);
  });
  QAction* saveEvents = fileMenu->addAction(QStringLiteral("&Save events\u2026"));
  saveEvents->setObjectName(QStringLiteral("saveEventsAction"));
  connect(saveEvents, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the events"),
                                                      QStringLiteral("vmd220-events.csv"),
                                                      QStringLiteral("CSV file (*.csv)"));
    if (!path.isEmpty()) SaveEvents(path);
  });
  fileMenu->addSeparator();
  QAction* quit = fileMenu->addAction(QStringLiteral("&Quit"));
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);

  QAction* all = viewMenu->addAction(QStringLiteral("Show &all"));
  all->setObjectName(QStringLiteral("showAllAction"));
  all->setShortcut(QKeySequence(Qt::Key_Home));
  all->setToolTip(QStringLiteral("Everything there is (Home, or a double click into the plot)"));
  connect(all, &QAction::triggered, this, [this] { ShowAll(); });
  pauseAction_ = viewMenu->addAction(QStringLiteral("Pause"));
  pauseAction_->setObjectName(QStringLiteral("pauseAction"));
  pauseAction_->setCheckable(true);
  pauseAction_->setToolTip(QStringLiteral("Hold the plot where it is; Resume follows the latest"));
  // RedrawPlot sets this check with signals blocked, so only a click reaches SetPaused.
  connect(pauseAction_, &QAction::toggled, this, [this](bool on) { SetPaused(on); });

  toolbar->addAction(open);
  toolbar->addAction(liveAction_);
  toolbar->addSeparator();
  toolbar->addWidget(new QLabel(QStringLiteral(" Span "), toolbar));
  spanBox_ = new QComboBox(toolbar);
  spanBox_->setObjectName(QStringLiteral("spanBox"));
  spanBox_->setToolTip(
      QStringLiteral("The latest span; the wheel zooms, dragging pans, "
                     "Shift+drag zooms to a region"));
  for (const Span& span : kSpans) spanBox_->addItem(QString::fromLatin1(span.name));
  // activated is sent only for the person's choice, so SetSpan's own setCurrentIndex does not call
  // it again; an index of -1 is taken as 0.
  connect(spanBox_, &QComboBox::activated, this,
          [this](int index) { SetSpan(static_cast<std::size_t>(std::max(index, 0))); });
  toolbar->addWidget(spanBox_);
  toolbar->addAction(all);
  toolbar->addAction(pauseAction_);
  toolbar->addSeparator();
  toolbar->addAction(exportView);
  toolbar->addAction(recordAction_);
  toolbar->addAction(saveEvents);
}

void TrendsWindow::BuildControls() {
  // The grid has three rows: the recording's line across the top, the plot and its switches in the
  // middle, and the readout across the bottom.
  resize(1180, 820);
  // The plot with the lanes' and traces' switches beside it and the cursor's readout below.
  auto* plotArea = new QWidget(this);
  auto* plotLayout = new QGridLayout(plotArea);
  plotLayout->setContentsMargins(4, 4, 4, 0);
  // The line stays hidden until RefreshRecordingInfo finds a recording shown.
  recordingInfo_ = new QLabel(plotArea);
  recordingInfo_->setObjectName(QStringLiteral("recordingInfo"));
  recordingInfo_->setTextFormat(Qt::RichText);
  recordingInfo_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  recordingInfo_->setWordWrap(true);
  recordingInfo_->setVisible(false);
  plotLayout->addWidget(recordingInfo_, 0, 0, 1, 2);
  plotLayout->addWidget(plot_->Widget(), 1, 0);

  auto* switches = new QWidget(plotArea);
  auto* switchLayout = new QVBoxLayout(switches);
  switchLayout->setContentsMargins(0, 0, 0, 0);
  // Each lane gets a checkable box, and every trace whose LaneOf is that lane gets a box in it,
  // drawn in the trace's colour.
  for (const Lane lane : kLanes) {
    auto* box = new QGroupBox(LaneTitle(lane), switches);
    box->setObjectName(QStringLiteral("laneBox%1").arg(static_cast<int>(lane)));
    box->setCheckable(true);
    box->setChecked(true);
    box->setToolTip(QStringLiteral("Show or hide this lane"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 2, 6, 2);
    boxLayout->setSpacing(0);
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      if (LaneOf(t) != lane) continue;
      auto* trace = new QCheckBox(Utf8(Traces()[t].name), box);
      trace->setObjectName(QStringLiteral("traceBox%1").arg(t));
      trace->setChecked(true);
      QPalette palette = trace->palette();
      palette.setColor(QPalette::WindowText, TraceColour(t));
      trace->setPalette(palette);
      // SetTraceShown calls setChecked only when the state differs, so this toggled signal does
      // not loop.
      connect(trace, &QCheckBox::toggled, this, [this, t](bool on) { SetTraceShown(t, on); });
      boxLayout->addWidget(trace);
      traceBoxes_[t] = trace;
    }
    if (lane == Lane::Events) {
      auto* legend = new QLabel(QStringLiteral("<span style=\"color: rgb(220,0,0)\">\u25bc</span>"
                                               " errors \u00b7 \u25c6 state<br>\u25a0 link \u00b7 "
                                               "\u25cf switches, inputs, outputs"),
                                box);
      legend->setTextFormat(Qt::RichText);
      boxLayout->addWidget(legend);
    }
    // SetLaneShown may keep the last lane shown; it then sets the box back with its signals
    // blocked.
    connect(box, &QGroupBox::toggled, this, [this, lane](bool on) { SetLaneShown(lane, on); });
    switchLayout->addWidget(box);
    laneBoxes_[static_cast<std::size_t>(lane)] = box;
  }
  switchLayout->addStretch(1);
  plotLayout->addWidget(switches, 1, 1);
  readout_ = new QLabel(plotArea);
  readout_->setObjectName(QStringLiteral("readout"));
  readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  readout_->setWordWrap(true);
  plotLayout->addWidget(readout_, 2, 0, 1, 2);
  plotLayout->setColumnStretch(0, 1);
  plotLayout->setRowStretch(1, 1);

  // The panel starts on the live session's events; ShowStore switches it whenever the store shown
  // changes.
  eventPanel_ = new EventPanel(
      session_->Events(), session_->StartUnixMs(), [this](std::int64_t timeMs) { GoTo(timeMs); },
      this);

  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(plotArea);
  split->addWidget(eventPanel_);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  setCentralWidget(split);

  linkLabel_ = new QLabel(this);
  linkLabel_->setObjectName(QStringLiteral("linkLabel"));
  linkLabel_->setAutoFillBackground(true);
  linkLabel_->setMargin(2);
  recordLabel_ = new QLabel(this);
  recordLabel_->setObjectName(QStringLiteral("recordLabel"));
  loadLabel_ = new QLabel(this);
  loadLabel_->setObjectName(QStringLiteral("loadLabel"));
  loadProgress_ = new QProgressBar(this);
  loadProgress_->setObjectName(QStringLiteral("loadProgress"));
  // The range is 0 to 1000 because RefreshLoading shows the fraction Progress() times 1000.
  loadProgress_->setRange(0, 1000);
  loadProgress_->setMaximumWidth(200);
  cancelLoad_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelLoad_->setObjectName(QStringLiteral("cancelLoadButton"));
  connect(cancelLoad_, &QPushButton::clicked, this, [this] { CancelLoading(); });
  statusBar()->addWidget(linkLabel_);
  statusBar()->addWidget(recordLabel_, 1);
  statusBar()->addPermanentWidget(loadLabel_);
  statusBar()->addPermanentWidget(loadProgress_);
  statusBar()->addPermanentWidget(cancelLoad_);
  // The bar and the button show only while a recording is being read.
  for (QWidget* widget : {static_cast<QWidget*>(loadProgress_), static_cast<QWidget*>(cancelLoad_)})
    widget->setVisible(false);
}

// --- What is shown ----------------------------------------------------------------------------

const ReportStore& TrendsWindow::Shown() const {
  // The store shown is the recording when one is open, else the live session.
  return shown_ ? shown_->Store() : session_->Store();
}

ReportStore& TrendsWindow::Shown() { return shown_ ? shown_->Store() : session_->Store(); }

// The range runs from the first report to the later of LatestMs and the last report, and starts at
// 0 when there are no reports; live, it reaches at least to NowMs.
TimeRange TrendsWindow::DataRange() const {
  const ReportStore& store = Shown();
  const History& reports = store.Reports();
  TimeRange range{0, store.LatestMs()};
  if (reports.Size() > 0) {
    range.fromMs = reports.TimeAt(0);
    range.toMs = std::max(range.toMs, reports.TimeAt(reports.Size() - 1));
  }
  // Live, the data reach to now.
  if (!shown_) range.toMs = std::max(range.toMs, session_->NowMs());
  return range;
}

std::int64_t TrendsWindow::EndMs() const { return DataRange().toMs; }

// This is called whenever shown_ changes. The cursor is dropped because its time belongs to the
// other store, and plotDirty_ makes the next refresh draw.
void TrendsWindow::ShowStore() {
  const ReportStore& store = Shown();
  eventPanel_->ShowLog(
      Shown().Events(), store.StartUnixMs(),
      shown_ ? QStringLiteral("Errors in the recording") : QStringLiteral("Errors since start"));
  cursorMs_.reset();
  plot_->SetCursor(std::nullopt, std::nullopt);
  liveAction_->setEnabled(shown_ != nullptr);
  setWindowTitle(
      shown_ ? QStringLiteral("VMD220 Trends \u2014 ") +
                   QFileInfo(QString::fromStdU16String(shown_->Path().u16string())).fileName()
             : QStringLiteral("VMD220 Trends"));
  plotDirty_ = true;
  RefreshRecordingInfo();
  RefreshReadout();
}

// Drops the recording and goes back to the latest span of the live reports.
void TrendsWindow::ShowLive() {
  if (!shown_) return;
  shown_.reset();
  ShowStore();
  SetSpan(span_);
}

// The check is set only when it differs, since its toggled signal calls back here. Restarting the
// clock makes the next look for new rows wait kFollowMs.
void TrendsWindow::SetFollowRecording(bool follow) {
  if (followAction_->isChecked() != follow) followAction_->setChecked(follow);
  followClock_.restart();
  RefreshRecordingInfo();
}

// --- What the person does with the plot -------------------------------------------------------

void TrendsWindow::SetSpan(std::size_t index) {
  // Out-of-range indexes are clamped to the longest span.
  span_ = std::min(index, kSpans.size() - 1);
  // setCurrentIndex does not emit activated, so SetSpan is not re-entered.
  if (spanBox_->currentIndex() != static_cast<int>(span_))
    spanBox_->setCurrentIndex(static_cast<int>(span_));
  view_.ShowLatest(kSpans[span_].ms);
  RedrawPlot();
}

void TrendsWindow::ShowAll() {
  view_.ShowAll();
  RedrawPlot();
}

// The range is passed along with the data's reach as ViewRange::ShowFixed takes it.
void TrendsWindow::ShowRange(const TimeRange& range) {
  const TimeRange reach = DataRange();
  view_.ShowFixed(range, reach.fromMs, reach.toMs);
  RedrawPlot();
}

void TrendsWindow::SetPaused(bool paused) {
  // Paused is the Fixed mode, which zooming, panning and GoTo also set. So Pause while zoomed
  // changes nothing, and Resume from a zoom goes back to the latest span.
  if (paused == (view_.Mode() == ViewMode::Fixed)) return;
  if (paused) {
    // Holds the range the plot shows right now.
    view_.Hold(plot_->Shown());
  } else {
    view_.ShowLatest(kSpans[span_].ms);
  }
  RedrawPlot();
}

void TrendsWindow::SetTraceShown(std::size_t trace, bool shown) {
  // at() throws on a trace index out of range.
  if (traceBoxes_.at(trace)->isChecked() != shown) traceBoxes_[trace]->setChecked(shown);
  plot_->SetTraceVisible(trace, shown);
  plotDirty_ = true;
  RedrawPlot();
  // The cursor is set again so the plot's marker and the readout follow the change.
  SetCursorTime(cursorMs_);
}

void TrendsWindow::SetLaneShown(Lane lane, bool shown) {
  // The plot may refuse to hide the last visible lane. The box is then set to what the plot shows,
  // with signals blocked so this is not re-entered.
  plot_->SetLaneVisible(lane, shown);
  // The last lane shown stays.
  QGroupBox* box = laneBoxes_[static_cast<std::size_t>(lane)];
  if (box->isChecked() != plot_->LaneVisible(lane)) {
    const QSignalBlocker blocker(box);
    box->setChecked(plot_->LaneVisible(lane));
  }
  RedrawPlot();
  SetCursorTime(cursorMs_);
}

void TrendsWindow::SetCursorTime(std::optional<std::int64_t> timeMs) {
  cursorMs_ = timeMs;
  // The marker is placed on the report nearest the cursor time.
  plot_->SetCursor(timeMs, timeMs ? Shown().Reports().Nearest(*timeMs) : std::nullopt);
  RefreshReadout();
}

void TrendsWindow::GoTo(std::int64_t timeMs) {
  const TimeRange reach = DataRange();
  // The view is centred on the time at no more than kEventSpanMs wide: a 60 s view shows timeMs -
  // 30000 to timeMs + 30000.
  const std::int64_t width = std::min(plot_->Shown().Width(), kEventSpanMs);
  view_.ShowFixed({timeMs - width / 2, timeMs - width / 2 + width}, reach.fromMs, reach.toMs);
  RedrawPlot();
  SetCursorTime(timeMs);
}

// --- Recordings -------------------------------------------------------------------------------

void TrendsWindow::OpenRecording(const QString& path) {
  // Any read in progress is replaced. RefreshLoading polls the new one on every refresh until it
  // stops loading.
  loading_ = std::make_unique<RecordingFile>(PathOf(path));
  loadingPath_ = path;
  loadLabel_->setText(QStringLiteral("Opening %1\u2026").arg(QFileInfo(path).fileName()));
  loadProgress_->setValue(0);
  loadProgress_->setVisible(true);
  cancelLoad_->setVisible(true);
}

void TrendsWindow::CancelLoading() {
  if (!loading_) return;
  loading_.reset();
  loadProgress_->setVisible(false);
  cancelLoad_->setVisible(false);
  loadLabel_->setText(
      QStringLiteral("Opening %1 cancelled").arg(QFileInfo(loadingPath_).fileName()));
  // The callback gets a failure text, as for a file that could not be read.
  if (recordingRead_) recordingRead_(QStringLiteral("Opening was cancelled."));
}

void TrendsWindow::RefreshLoading() {
  if (!loading_) return;
  loadProgress_->setValue(static_cast<int>(std::lround(loading_->Progress() * 1000)));
  if (loading_->Loading()) return;
  // The file is moved out so that loading_ is empty before the callbacks run, and a callback may
  // start another open.
  std::unique_ptr<RecordingFile> file = std::move(loading_);
  loadProgress_->setVisible(false);
  cancelLoad_->setVisible(false);
  const QString name = QFileInfo(loadingPath_).fileName();
  if (!file->Opened()) {
    const QString why = QString::fromStdString(file->Failure());
    loadLabel_->setText(QStringLiteral("%1 was not opened").arg(name));
    Warn(this, QStringLiteral("Open recording"),
         QStringLiteral("%1 cannot be opened as a recording.\n\n%2").arg(loadingPath_, why),
         QStringLiteral("openMessage"));
    if (recordingRead_) recordingRead_(why);
    return;
  }
  loadLabel_->clear();
  // The read recording replaces any one shown before, and the view shows all of it.
  shown_ = std::move(file);
  followClock_.restart();
  ShowStore();
  view_.ShowAll();
  RedrawPlot();
  if (recordingRead_) recordingRead_(std::nullopt);
}

void TrendsWindow::RefreshFollowing() {
  // Growth is checked only every kFollowMs while following is on and a recording is shown.
  if (!shown_ || !followAction_->isChecked() || followClock_.elapsed() < kFollowMs) return;
  followClock_.restart();
  switch (shown_->Follow()) {
    case RecordingFile::Growth::None:
      return;
    case RecordingFile::Growth::Grew:
      RefreshRecordingInfo();
      return;
    case RecordingFile::Growth::Replaced:
      // Written anew (a recording started again on the same file): read from the start.
      if (!loading_) OpenRecording(QString::fromStdU16String(shown_->Path().u16string()));
      return;
    case RecordingFile::Growth::Gone:
      // Unchecking sends toggled, so SetFollowRecording updates the recording's line.
      followAction_->setChecked(false);
      loadLabel_->setText(QStringLiteral("The recording's file can no longer be read"));
      return;
  }
}

void TrendsWindow::RefreshRecordingInfo() {
  recordingInfo_->setVisible(shown_ != nullptr);
  if (!shown_) return;
  // A different recording starts the count from zero; the same one has its count carried on by
  // CountOn from where it stopped.
  if (gapsCounted_ != shown_.get()) {
    gaps_ = GapCount{};
    gapsCounted_ = shown_.get();
  }
  gaps_.CountOn(shown_->Store().Reports());
  const QString text = RecordingInfoText(*shown_, gaps_, followAction_->isChecked());
  // The text is set only when it differs.
  if (recordingInfo_->text() != text) recordingInfo_->setText(text);
}

// --- Files written ----------------------------------------------------------------------------

std::optional<QString> TrendsWindow::StartRecording(const QString& path) {
  // The session reports a failure as text; the path goes to it as UTF-8 by toStdString.
  if (const auto failure = session_->StartRecording(path.toStdString())) {
    const QString message = QString::fromStdString(*failure);
    recordAction_->setChecked(false);
    RefreshStatusBar();
    Warn(this, QStringLiteral("Recording"), message, QStringLiteral("recordingMessage"));
    return message;
  }
  // Clearing this lets a later stop of this recording be warned about, even with the same text as
  // before.
  recordFailureShown_.clear();
  recordAction_->setChecked(true);
  recordAction_->setText(QStringLiteral("Stop recording"));
  RefreshStatusBar();
  return std::nullopt;
}

void TrendsWindow::StopRecording() {
  session_->StopRecording();
  recordAction_->setChecked(false);
  recordAction_->setText(QStringLiteral("&Record\u2026"));
  RefreshStatusBar();
}

// The events of the store shown are written; the stream is checked again after the flush, and
// errno supplies the reason for the message.
std::optional<QString> TrendsWindow::SaveEvents(const QString& path) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  if (out) {
    Shown().Events().WriteCsv(out, Shown().StartUnixMs());
    out.flush();
  }
  if (out) return std::nullopt;
  const QString message = QStringLiteral("The events could not be saved to ") + path +
                          QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
  Warn(this, QStringLiteral("Save events"), message, QStringLiteral("saveEventsMessage"));
  return message;
}

// The plot is redrawn first so the export matches the view. The suffix picks the format: csv
// writes the rows in the time shown, and any suffix other than csv, svg or pdf gives PNG.
std::optional<QString> TrendsWindow::ExportView(const QString& path) {
  RedrawPlot();
  QString error;
  const QString suffix = QFileInfo(path).suffix().toLower();
  bool written = false;
  if (suffix == QStringLiteral("csv")) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    if (out) WriteRecordingCsv(Shown(), plot_->Shown(), out);
    written = static_cast<bool>(out);
    if (!written) error = QStringLiteral("cannot write ") + path;
  } else if (suffix == QStringLiteral("svg")) {
    written = plot_->SaveSvg(path, error);
  } else if (suffix == QStringLiteral("pdf")) {
    written = plot_->SavePdf(path, error);
  } else {
    written = plot_->SavePng(path, error);
  }
  if (written) return std::nullopt;
  const QString message = QStringLiteral("The view could not be exported: ") + error;
  Warn(this, QStringLiteral("Export view"), message, QStringLiteral("exportMessage"));
  return message;
}

void TrendsWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first URL counts, and only when it names a local file.
  if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TrendsWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  OpenRecording(urls.front().toLocalFile());
}

// --- Refresh ----------------------------------------------------------------------------------

bool TrendsWindow::PlotDue() const {
  if (plotDirty_) return true;
  const History& reports = Shown().Reports();
  // Added() counts every report ever added, so equality means nothing new since the last plot.
  if (reports.Added() == plottedReports_) return false;
  const TimeRange shown = plot_->Shown();
  // New reports off the range shown change nothing there.
  if (view_.Mode() == ViewMode::Fixed && reports.Size() > 0 &&
      reports.TimeAt(reports.Size() - 1) < shown.fromMs)
    return false;
  // This applies only while every new report is still stored: Size 1000, Added 5000 and plotted
  // 4990 give 10 new, the first at index 990. If that one lies after the view's end, none of them
  // show.
  if (view_.Mode() == ViewMode::Fixed && plottedReports_ > 0 &&
      plottedReports_ <= reports.Added() && reports.Added() - plottedReports_ <= reports.Size()) {
    const std::size_t firstNew = reports.Size() - (reports.Added() - plottedReports_);
    if (reports.TimeAt(firstNew) > shown.toMs) return false;
  }
  // The interval is the larger of one column's time and the draw budget, clamped to 100 to 5000
  // ms: 60 s over 1200 columns is 50 ms, and a 2 ms draw gives 200 ms, so plots come 200 ms apart.
  const std::int64_t column = shown.Width() / std::max(plot_->Columns(), 1);
  const auto budget = static_cast<std::int64_t>(redrawCostMs_ / kDrawShare);
  const std::int64_t interval =
      std::clamp<std::int64_t>(std::max(column, budget), kRefreshMilliseconds, kSlowestPlotMs);
  return session_->NowMs() - lastPlotMs_ >= interval;
}

void TrendsWindow::RedrawPlot() {
  QElapsedTimer timer;
  timer.start();
  const ReportStore& store = Shown();
  const TimeRange reach = DataRange();
  // The view mode and the data's reach give the time range to draw.
  TimeRange range = view_.Range(reach.fromMs, reach.toMs, EndMs());
  const ColumnWindow window = ViewRange::ColumnsFor(range, plot_->Columns());
  if (view_.Mode() == ViewMode::Latest) {
    // The newest column whole on the plot, where a report of the last moment shows in full.
    const std::int64_t width = range.Width();
    range.toMs = window.fromMs + window.columnMs * window.columns;
    range.fromMs = range.toMs - width;
  }
  // The reports are reduced to one entry set per column in the member buffers, which are reused on
  // every draw.
  store.Reports().Decimate(window, decimated_);
  MarkEvents(store.Events(), window, marks_);
  plot_->Show(decimated_, marks_, store.StartUnixMs(), range);
  const double cost = static_cast<double>(timer.nsecsElapsed()) / 1e6 + plot_->LastReplotMs();
  // The cost is a moving average: the first draw sets it, and then 10 ms followed by a 5 ms draw
  // gives 0.8 * 10 + 0.2 * 5 = 9 ms.
  redrawCostMs_ = redrawCostMs_ == 0 ? cost : 0.8 * redrawCostMs_ + 0.2 * cost;
  lastPlotMs_ = session_->NowMs();
  // Added() is recorded for PlotDue; plotDirty_ is also cleared, so the next refresh draws only
  // when due.
  plottedReports_ = store.Reports().Added();
  plotDirty_ = false;
  const bool paused = view_.Mode() == ViewMode::Fixed;
  // Signals are blocked so setting the check does not call SetPaused.
  if (pauseAction_->isChecked() != paused) {
    const QSignalBlocker blocker(pauseAction_);
    pauseAction_->setChecked(paused);
  }
  // The span box names the latest span only while the plot shows one; zoomed, panned or showing
  // everything, it is blank, and choosing a span goes back to the latest reports.
  const int spanShown = view_.Mode() == ViewMode::Latest ? static_cast<int>(span_) : -1;
  if (spanBox_->currentIndex() != spanShown) {
    const QSignalBlocker blocker(spanBox_);
    spanBox_->setCurrentIndex(spanShown);
  }
  pauseAction_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
}

// Loading is polled first, so a recording just read is plotted in the same tick.
void TrendsWindow::Refresh() {
  RefreshLoading();
  RefreshFollowing();
  if (PlotDue()) RedrawPlot();
  eventPanel_->Refresh();
  const std::int64_t now = session_->NowMs();
  // While a cursor is set, the readout updates every tick; otherwise, at most every
  // kLatestReadoutMs.
  if (cursorMs_ || now - lastReadoutMs_ >= kLatestReadoutMs) {
    RefreshReadout();
    lastReadoutMs_ = now;
  }
  RefreshStatusBar();
}

// The readout shows the report nearest the cursor, else the latest report, with each trace's value
// and any error name.
void TrendsWindow::RefreshReadout() {
  const ReportStore& store = Shown();
  const History& history = store.Reports();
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
    const QString none =
        shown_ ? QStringLiteral("No report in the recording") : QStringLiteral("No report yet");
    if (readout_->text() != none) readout_->setText(none);
    return;
  }
  QStringList parts;
  for (std::size_t t = 0; t < kTraceCount; ++t)
    parts << Utf8(Traces()[t].name) + QStringLiteral(" ") +
                 Utf8(TraceValueText(t, sample->values[t]));
  QString text = title + ClockText(store.StartUnixMs(), sample->timeMs) + QStringLiteral(":  ") +
                 parts.join(QStringLiteral(" \u00b7 "));
  // An error name is added only for a nonzero error code.
  if (sample->errorCode != 0)
    text +=
        QStringLiteral("  \u00b7 Error: ") + QString::fromStdString(ErrorName(sample->errorCode));
  if (readout_->text() != text) readout_->setText(text);
}

// The link label shows the state on the on colour only when connected and answering; the record
// label shows the rows written or why recording stopped.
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
      // ConnectionText is passed through Utf8FromWindows1252 before it is shown.
      text = link.Identified() ? Utf8(records::Utf8FromWindows1252(link.ConnectionText()))
                               : QStringLiteral("Connected");
      if (!link.Answering()) {
        // Attached, but silent: the values shown are the last ones it sent, if any.
        background = clIndicatorOff;
        text += QStringLiteral(" \u2014 not answering");
      }
      break;
  }
  // The palette is set only with a new text; every state has its own text, so each change of
  // colour comes with one.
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
    // Red bold text is used only for the failure text.
    recordLabel_->setStyleSheet(recording.Active() || recording.Failure().empty()
                                    ? QString()
                                    : QStringLiteral("color: rgb(200,0,0); font-weight: bold"));
  }
  // Each distinct failure text is warned about once; recordFailureShown_ holds the last one
  // warned.
  if (!recording.Active() && !recording.Failure().empty() &&
      recordFailureShown_ != recording.Failure()) {
    // The recording stopped by itself: said once, without stopping the program.
    recordFailureShown_ = recording.Failure();
    recordAction_->setChecked(false);
    recordAction_->setText(QStringLiteral("&Record\u2026"));
    Warn(this, QStringLiteral("Recording stopped"), QString::fromStdString(recording.Failure()),
         QStringLiteral("recordingStoppedMessage"));
  }
}

}  // namespace vmd::trends
