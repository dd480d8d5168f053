// SPDX-License-Identifier: GPL-3.0-or-later
// The trends window on the in-memory HID devices, as a person sees it: the link state, the
// values, a fault of one report in the error table, the event list and the plot, unplugging and
// plugging in, the recording read back, a medium that fills up, and the exports.
#include "trends/window/trends_window.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/sim_device.h"
#include "sim/simulated_driver.h"
#include "tests/support/event_loop.h"
#include "tests/support/image_pixels.h"
#include "tests/support/read_csv.h"
#include "tests/trends/scripted_driver.h"

namespace vmd::trends {
namespace {

using vmd::testing::PixelsOf;

using testing::SpinUntil;

// Binary mode keeps the "\r\n" row endings as written, so the recording tests can check that the
// file ends on a whole row.
std::string ReadFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own fake HID system, scripted driver and temporary folder. The window exists
// only after Start, so a test can plug devices in first, unannounced, and the window finds them
// already present when it starts.
class TrendsWindowTest : public ::testing::Test {
 protected:
  std::shared_ptr<fake::FakeHidSystem> system = std::make_shared<fake::FakeHidSystem>();
  testing::ScriptedDriver driver;
  std::unique_ptr<TrendsWindow> window;
  QTemporaryDir dir;

  // Shown, so the plot widget has a real size to grab and to map pixels to times.
  void Start() {
    window = std::make_unique<TrendsWindow>(fake::CreateFakeHidController(system));
    window->show();
  }
  // Widgets are found by their object names, so the tests see exactly what the window puts on
  // screen.
  QLabel* Label(const char* name) { return window->findChild<QLabel*>(QString::fromLatin1(name)); }
  QString LinkText() { return Label("linkLabel")->text(); }
  QTableWidget* Errors() { return window->findChild<QTableWidget*>(QStringLiteral("errorTable")); }
  QTableView* EventView() { return window->findChild<QTableView*>(QStringLiteral("eventTable")); }
  // Gives false when SpinUntil's wait runs out before the session has counted `count` status
  // reports; callers wrap it in ASSERT or EXPECT.
  bool ReportsReach(std::uint64_t count) {
    return SpinUntil([&] { return window->Session().StatusReports() >= count; });
  }
  // Texts of the event column in the model's row order, as the event list shows them.
  QStringList EventTexts() {
    QStringList texts;
    auto* model = EventView()->model();
    for (int r = 0; r < model->rowCount(); ++r)
      texts << model->index(r, EventTableModel::kEventColumn).data().toString();
    return texts;
  }
  // The order matters: the redraw only posts a draw, and grabbing before the posted events run
  // would give the previous frame.
  QImage PlotImage() {
    window->RedrawPlot();
    testing::ProcessPosted();  // the plot draws on its next turn of the event loop
    const QImage image = window->Plot().Widget()->grab().toImage();
    return image;
  }
  // Only `trace` drawn, as the person switches the others off: traces on different axes may share
  // pixel rows.
  void ShowOnly(std::size_t trace) {
    // Only boxes whose state differs are clicked, so a trace already in the wanted state is left
    // alone and every change goes through the same click a person makes.
    for (std::size_t t = 0; t < kTraceCount; ++t) {
      auto* box = window->findChild<QCheckBox*>(QStringLiteral("traceBox%1").arg(t));
      if (box->isChecked() != (t == trace)) box->click();
    }
  }
  // Null until the window has made a message box with that object name.
  QMessageBox* Message(const char* name) {
    return window->findChild<QMessageBox*>(QString::fromLatin1(name));
  }
};

// The keyboard is plugged unannounced before the window starts, so the first thing the window sees
// is a present device that is not a VMD220, and the link shows Disconnected.
TEST_F(TrendsWindowTest, PlugValuesFaultBurstUnplugAndReplug) {
  system->Plug(testing::OtherTraits(u"USB Keyboard"), false);
  Start();
  ASSERT_TRUE(SpinUntil([&] { return LinkText() == QStringLiteral("Disconnected"); }));
  // An hour of the driver's steady reports before it, as if it had run all along.
  const std::int64_t now = window->Session().NowMs();
  // An hour at 40 ms per report is 3,600,000 / 40 = 90,000 steady reports, all before `now`, so
  // the widest span has a long flat current line to compare the spike with.
  for (std::int64_t t = now - 3'600'000; t < now; t += 40)
    window->Session().AddReport(t, testing::ScriptedDriver::Steady(),
                                testing::ScriptedDriver::kLimits);

  // Announced this time, so the running window sees the plug-in as it happens.
  auto device = driver.PlugInto(*system);
  ASSERT_TRUE(SpinUntil(
      [&] { return LinkText() == QStringLiteral("Connected to VMD220 ver.: 1.01   A"); }));
  ASSERT_TRUE(ReportsReach(3));
  ASSERT_TRUE(SpinUntil([&] {
    return Label("readout")->text().contains(QStringLiteral("Current act 1.20 A")) &&
           Label("readout")->text().contains(QStringLiteral("Potentiometer 50.0 %"));
  })) << Label("readout")->text().toStdString();
  EXPECT_TRUE(Label("readout")->text().contains(QStringLiteral("PWM act 50.0 %")));
  // The short circuit row is in the error table from the start, with a count of 0 before any
  // fault.
  EXPECT_EQ(Errors()->item(0, 0)->text(), QStringLiteral("Short circuit"));
  EXPECT_EQ(Errors()->item(0, 1)->text(), QStringLiteral("0"));

  // The widest span: eight hours on the plot's pixels, no error mark yet. The current is looked
  // for in its lane, right of the lane's legend.
  window->SetSpan(kSpans.size() - 1);
  ShowOnly(kCurrentActTrace);
  int steadyTop = 0;
  const QImage before = PlotImage();
  // The lane's left third is cut away so that the legend text, drawn in the trace's colour, is not
  // counted; a lane 900 pixels wide would lose its first 300.
  QRect amperes = window->Plot().LaneArea(Lane::Amperes);
  amperes.setLeft(amperes.left() + amperes.width() / 3);
  EXPECT_EQ(PixelsOf(before, ErrorMarkColour()), 0);
  // steadyTop receives a pixel row of the steady line; it is compared with spikeTop below, where a
  // smaller row is higher on the screen.
  ASSERT_GT(PixelsOf(before, TraceColour(kCurrentActTrace), amperes, &steadyTop), 0);

  // Only the next status reply is a short circuit, so the count should go from 0 to exactly 1.
  driver.FaultBurst(1);
  ASSERT_TRUE(SpinUntil([&] { return Errors()->item(0, 1)->text() == QStringLiteral("1"); }));
  EXPECT_EQ(Errors()->item(0, 3)->text(), QStringLiteral("NEW"));
  EXPECT_EQ(Label("errorSummary")->text(), QStringLiteral("1 error kind(s) not yet acknowledged"));
  // The error can only end on the report after the faulty one, so waiting for this event also
  // waits for the steady reply that follows the burst.
  ASSERT_TRUE(SpinUntil(
      [&] { return EventTexts().contains(QStringLiteral("Error ended: Short circuit")); }));
  EXPECT_TRUE(EventTexts().contains(QStringLiteral("Error: Short circuit")));

  // In the plot at the widest span: the error's mark, and the current's spike of one report
  // above the steady line.
  int spikeTop = 0;
  const QImage after = PlotImage();
  // More than five pixels in the mark's colour, so a stray pixel of the same colour does not pass
  // for a mark.
  EXPECT_GT(PixelsOf(after, ErrorMarkColour()), 5);
  PixelsOf(after, TraceColour(kCurrentActTrace), amperes, &spikeTop);
  // The spike must top the steady line by more than 20 pixel rows, not just differ from it.
  EXPECT_LT(spikeTop, steadyTop - 20) << "the spike reaches well above the steady current";

  // Going on, the mark stays until acknowledged.
  ASSERT_TRUE(ReportsReach(window->Session().StatusReports() + 5));
  EXPECT_EQ(Errors()->item(0, 3)->text(), QStringLiteral("NEW"));
  // Acknowledging changes only the state column; the count of 1 stays.
  window->Events().AcknowledgeAll();
  EXPECT_EQ(Errors()->item(0, 3)->text(), QStringLiteral("acknowledged"));
  EXPECT_EQ(Errors()->item(0, 1)->text(), QStringLiteral("1"));
  EXPECT_EQ(Label("errorSummary")->text(), QStringLiteral("No unacknowledged error"));

  system->Unplug(device);
  ASSERT_TRUE(SpinUntil([&] { return LinkText() == QStringLiteral("Disconnected"); }));
  ASSERT_TRUE(
      SpinUntil([&] { return EventTexts().contains(QStringLiteral("Link: Disconnected")); }));
  driver.PlugInto(*system);
  ASSERT_TRUE(SpinUntil(
      [&] { return LinkText() == QStringLiteral("Connected to VMD220 ver.: 1.01   A"); }));
  // One "Connected to VMD220" event after the first plug-in and one after the second, found by
  // substring.
  const auto identifications = EventTexts().filter(QStringLiteral("Connected to VMD220"));
  EXPECT_EQ(identifications.size(), 2);
}

TEST_F(TrendsWindowTest, TheRecordingReadsBackRowByRow) {
  driver.PlugInto(*system, false);
  Start();
  ASSERT_TRUE(ReportsReach(2));
  const QString path = dir.filePath(QStringLiteral("rec.csv"));
  // A falsy result means the recording started; a start that fails gives a truthy result, as
  // ARecordingThatCannotStartSaysWhy shows.
  ASSERT_FALSE(window->StartRecording(path));
  EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("recordAction"))->isChecked());
  // The recording holds the reports from number `first` on; with `first` = 2 and `last` = 30 the
  // file has a header and 29 rows.
  const std::uint64_t first = window->Session().StatusReports();
  ASSERT_TRUE(ReportsReach(first + 25));
  ASSERT_TRUE(
      SpinUntil([&] { return Label("recordLabel")->text().contains(QStringLiteral("rows")); }));
  window->StopRecording();
  const std::uint64_t last = window->Session().StatusReports();
  EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("recordAction"))->isChecked());

  const auto rows = testing::ReadCsv(ReadFile(path));
  const auto& columns = records::SchemaColumns(records::Schema::Reports);
  ASSERT_EQ(rows.size(), 1 + last - first);
  EXPECT_EQ(rows[0], columns);
  const auto at = [&](const char* key) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), key) -
                                    columns.begin());
  };
  // Row after row the reports as the driver sent them, none left out: the supply voltage counts
  // up by one millivolt a report.
  const History& history = window->Session().Values();
  for (std::size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), columns.size());
    EXPECT_EQ(rows[r][at("kind")], "status");
    EXPECT_EQ(rows[r][at("connectionText")], "Connected to VMD220 ver.: 1.01   A");
    // Row 1 is history index `first`, row 2 is `first` + 1, and so on.
    const Sample sample = history.At(first + r - 1);
    // The history keeps volts as floats, so they are scaled back to millivolts and rounded: 24.005
    // V gives "24005".
    EXPECT_EQ(rows[r][at("supplyVoltage_mV")],
              std::to_string(std::lround(sample.values[kSupplyVoltageTrace] * 1000)));
    EXPECT_EQ(rows[r][at("time")], window->Session().TimeText(sample.timeMs));
    // ScriptedDriver raises the supply by 1 mV per reply, so a lost or doubled row breaks the +1
    // step.
    if (r > 1) {
      EXPECT_EQ(std::stol(rows[r][at("supplyVoltage_mV")]),
                std::stol(rows[r - 1][at("supplyVoltage_mV")]) + 1);
    }
  }
}

#ifndef _WIN32
// A medium that takes no more in the middle of a recording (a POSIX file size limit stands in for
// a full disk: the same failing write): the message appears, the program goes on, the file holds
// every row before.
TEST_F(TrendsWindowTest, AMediumThatFillsUpStopsTheRecordingWithAMessage) {
  driver.PlugInto(*system, false);
  Start();
  ASSERT_TRUE(ReportsReach(2));
  const QString path = dir.filePath(QStringLiteral("full.csv"));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // With SIGXFSZ ignored, a write past the size limit fails with EFBIG, which the window reports
  // as "File too large", instead of the signal ending the process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // 6000 bytes: room for the header and a few rows, so the limit is reached while the recording is
  // running.
  limited.rlim_cur = 6000;  // the header and a few rows
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  ASSERT_FALSE(window->StartRecording(path));
  // The result is kept and the limit and handler restored before the ASSERT, which could otherwise
  // return and leave them in place for the rest of the test run.
  const bool stopped = SpinUntil([&] { return Message("recordingStoppedMessage") != nullptr; });
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(stopped);
  QMessageBox* box = Message("recordingStoppedMessage");
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains(QStringLiteral("File too large"))) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains(path));
  EXPECT_EQ(Label("recordLabel")->text(), box->text());
  EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("recordAction"))->isChecked());

  const std::string text = ReadFile(path);
  const auto rows = testing::ReadCsv(text);
  // The file ends on "\r\n": the failing write left no half row behind.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // One row more than the recording counted: the header.
  EXPECT_EQ(rows.size(), window->Session().Record().Rows() + 1);
  EXPECT_GE(rows.size(), 3U);
  for (const auto& row : rows)
    EXPECT_EQ(row.size(), records::SchemaColumns(records::Schema::Reports).size());
  // The link goes on.
  const std::uint64_t now = window->Session().StatusReports();
  EXPECT_TRUE(ReportsReach(now + 3));
}
#endif

// A file system that fills up in the middle of a recording: a small tmpfs that
// with_small_tmpfs.sh mounts (CTest's trends_window_full_disk_test runs this test so).
TEST_F(TrendsWindowTest, AFullFileSystemStopsTheRecordingWithAMessage) {
  const char* small = std::getenv("VMD_SMALL_TMPFS");
  // Skipped unless the tmpfs is mounted and named in VMD_SMALL_TMPFS.
  if (small == nullptr) GTEST_SKIP() << "needs the small tmpfs of with_small_tmpfs.sh";
  driver.PlugInto(*system, false);
  Start();
  ASSERT_TRUE(ReportsReach(2));
  const QString path = QString::fromLocal8Bit(small) + QStringLiteral("/recording.csv");
  ASSERT_FALSE(window->StartRecording(path));
  // Up to 60 seconds, because filling the file system takes real reports at the driver's own pace.
  ASSERT_TRUE(SpinUntil([&] { return Message("recordingStoppedMessage") != nullptr; }, 60000))
      << "64 KiB hold about a hundred rows, four seconds of reports";
  QMessageBox* box = Message("recordingStoppedMessage");
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains(QStringLiteral("No space left on device")))
      << box->text().toStdString();
  EXPECT_EQ(Label("recordLabel")->text(), box->text());
  EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("recordAction"))->isChecked());

  const std::string text = ReadFile(path);
  const auto rows = testing::ReadCsv(text);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(rows.size(), window->Session().Record().Rows() + 1);
  // More than 50 rows shows that the recording ran for a while before the file system filled up.
  EXPECT_GT(rows.size(), 50U);
  const auto& columns = records::SchemaColumns(records::Schema::Reports);
  const auto voltage = static_cast<std::size_t>(
      std::find(columns.begin(), columns.end(), "supplyVoltage_mV") - columns.begin());
  for (std::size_t r = 1; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), columns.size()) << "row " << r;
    if (r > 1) {
      // Every row that made it into the file is whole and in sequence, with no report left out
      // before the stop.
      EXPECT_EQ(std::stol(rows[r][voltage]), std::stol(rows[r - 1][voltage]) + 1) << "row " << r;
    }
  }
  // The link goes on.
  const std::uint64_t now = window->Session().StatusReports();
  EXPECT_TRUE(ReportsReach(now + 3));
}

TEST_F(TrendsWindowTest, ARecordingThatCannotStartSaysWhy) {
  Start();
#ifdef _WIN32
  const QString path = dir.filePath(QStringLiteral("no such folder/recording.csv"));
  const QString why = QStringLiteral("cannot create ") + path;
#else
  // Writing to /dev/full fails with ENOSPC, so the start itself fails with "No space left on
  // device".
  const QString path = QStringLiteral("/dev/full");
  const QString why = QStringLiteral("No space left on device");
#endif
  // Truthy: the recording did not start.
  EXPECT_TRUE(window->StartRecording(path));
  ASSERT_NE(Message("recordingMessage"), nullptr);
  EXPECT_TRUE(Message("recordingMessage")->isVisible());
  EXPECT_TRUE(Message("recordingMessage")->text().contains(why))
      << Message("recordingMessage")->text().toStdString();
  EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("recordAction"))->isChecked());
  EXPECT_FALSE(window->Session().Record().Active());
}

TEST_F(TrendsWindowTest, SpansTracesPauseAndCursor) {
  driver.PlugInto(*system, false);
  Start();
  ASSERT_TRUE(ReportsReach(5));
  QWidget* plot = window->Plot().Widget();
  // For each span, the leftmost and rightmost pixel columns that map to a time give the time
  // shown. The 2% slack lets a 60,000 ms span read anywhere from 58,800 to 61,200 ms.
  for (std::size_t s = 0; s < kSpans.size(); ++s) {
    window->SetSpan(s);
    PlotImage();
    int left = 0;
    while (left < plot->width() && !window->Plot().TimeAt(left)) ++left;
    int right = plot->width() - 1;
    while (right > 0 && !window->Plot().TimeAt(right)) --right;
    const std::int64_t shown = *window->Plot().TimeAt(right) - *window->Plot().TimeAt(left);
    EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(kSpans[s].ms),
                static_cast<double>(kSpans[s].ms) * 0.02)
        << kSpans[s].name;
  }

  window->SetSpan(0);
  // Each trace is switched off by its check box and on again through SetTraceShown, so both ways
  // of toggling are tested.
  for (const std::size_t trace : {kSupplyVoltageTrace, kCurrentActTrace, kPwmLimitTrace}) {
    ShowOnly(trace);
    EXPECT_GT(PixelsOf(PlotImage(), TraceColour(trace)), 0) << trace;
    window->findChild<QCheckBox*>(QStringLiteral("traceBox%1").arg(trace))->click();
    EXPECT_EQ(PixelsOf(PlotImage(), TraceColour(trace)), 0) << trace << " switched off";
    window->SetTraceShown(trace, true);
    EXPECT_GT(PixelsOf(PlotImage(), TraceColour(trace)), 0) << trace;
  }

  // Paused, the plot stays where it was while the reports go on.
  window->findChild<QAction*>(QStringLiteral("pauseAction"))->trigger();
  PlotImage();
  // The time at the middle column stands for where the view is; paused, it must not move while the
  // reports keep coming.
  const auto pausedEnd = window->Plot().TimeAt(plot->width() / 2);
  ASSERT_TRUE(ReportsReach(window->Session().StatusReports() + 10));
  PlotImage();
  EXPECT_EQ(window->Plot().TimeAt(plot->width() / 2), pausedEnd);
  window->SetPaused(false);
  PlotImage();
  // Unpaused, the view catches up to a later time.
  EXPECT_GT(*window->Plot().TimeAt(plot->width() / 2), *pausedEnd);

  // The cursor reads every trace at its time.
  const Sample sample = window->Session().Values().At(2);
  // The third report's time; with ScriptedDriver every report has its own supply voltage, so the
  // readout identifies this report.
  window->SetCursorTime(sample.timeMs);
  const QString readout = Label("readout")->text();
  EXPECT_TRUE(readout.startsWith(QStringLiteral("Cursor ") +
                                 ClockText(window->Session().StartUnixMs(), sample.timeMs)))
      << readout.toStdString();
  EXPECT_TRUE(readout.contains(
      QStringLiteral("Supply voltage %1 V")
          .arg(static_cast<double>(sample.values[kSupplyVoltageTrace]), 0, 'f', 2)));
  // 41.0 °C is ScriptedDriver::Steady's temperature of 41.
  EXPECT_TRUE(readout.contains(QStringLiteral("Temperature 41.0 \u00b0C")));
  // Without a cursor the readout falls back to the latest report.
  window->SetCursorTime(std::nullopt);
  EXPECT_TRUE(Label("readout")->text().startsWith(QStringLiteral("Latest ")));
}

TEST_F(TrendsWindowTest, ExportsTheViewAndSavesTheEvents) {
  driver.PlugInto(*system, false);
  Start();
  ASSERT_TRUE(ReportsReach(5));
  const QString png = dir.filePath(QStringLiteral("plot.png"));
  const QString svg = dir.filePath(QStringLiteral("plot.svg"));
  const QString pdf = dir.filePath(QStringLiteral("plot.pdf"));
  // The format comes from the file's suffix; a falsy result means the export succeeded.
  ASSERT_FALSE(window->ExportView(png));
  const QImage image(png);
  EXPECT_EQ(image.size(), window->Plot().Widget()->size());
  EXPECT_GT(PixelsOf(image, TraceColour(kPwmLimitTrace)), 0);
  ASSERT_FALSE(window->ExportView(pdf));
  // A PDF file starts with "%PDF-".
  EXPECT_TRUE(ReadFile(pdf).starts_with("%PDF-"));

  // The rows of the time shown, as a recording of it.
  const QString csv = dir.filePath(QStringLiteral("rows.csv"));
  ASSERT_FALSE(window->ExportView(csv));
  const auto exported = testing::ReadCsv(ReadFile(csv));
  const auto& columns = records::SchemaColumns(records::Schema::Reports);
  ASSERT_GE(exported.size(), 3U);
  EXPECT_EQ(exported[0], columns);
  // The exported rows start with an info row before the status rows.
  EXPECT_EQ(exported[1][0], "info");
  std::size_t statusRows = 0;
  for (const auto& row : exported) statusRows += row[0] == "status" ? 1U : 0U;
  const TimeRange shown = window->Plot().Shown();
  const History& history = window->Session().Values();
  // Status rows are the reports with fromMs <= time <= toMs. With reports at 0, 40 and 80 ms and
  // shown 0..80, IndexAtOrAfter(81) = 3 and IndexAtOrAfter(0) = 0, so there are 3 rows.
  EXPECT_EQ(statusRows,
            history.IndexAtOrAfter(shown.toMs + 1) - history.IndexAtOrAfter(shown.fromMs));
#ifdef VMD_TRENDS_SVG
  ASSERT_FALSE(window->ExportView(svg));
  const std::string drawing = ReadFile(svg);
  EXPECT_NE(drawing.find("<svg"), std::string::npos);
  // Polylines show that the SVG holds vector lines rather than an embedded image of the plot.
  EXPECT_NE(drawing.find("<polyline"), std::string::npos) << "lines, not a picture of them";
#else
  // Built without Qt SVG: said, and no file left behind.
  EXPECT_TRUE(window->ExportView(svg));
  EXPECT_FALSE(QFile::exists(svg));
#endif
  // Each path's folder does not exist, so every format's export fails with a truthy result and a
  // message box.
  for (const char* path : {"/nonexistent-folder/plot.png", "/nonexistent-folder/plot.pdf",
                           "/nonexistent-folder/rows.csv"}) {
    EXPECT_TRUE(window->ExportView(QString::fromLatin1(path))) << path;
    EXPECT_NE(Message("exportMessage"), nullptr);
  }

  const QString events = dir.filePath(QStringLiteral("events.csv"));
  ASSERT_FALSE(window->SaveEvents(events));
  const auto rows = testing::ReadCsv(ReadFile(events));
  // One row per event in the log plus the header, in the log's order.
  ASSERT_EQ(rows.size(), window->Session().Events().Events().size() + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"time", "kind", "errorCode", "event"}));
  EXPECT_EQ(rows[1][3], "Link: Connected");
}

// The demo's simulated driver: its short circuit of one report is counted and marked.
TEST(TrendsWindowSimulatedTest, TheSimulatedFaultIsCountedAndMarked) {
  auto system = std::make_shared<fake::FakeHidSystem>();
  sim::SimOptions options;
  options.scenario = sim::Scenario::Fixed;
  options.status.driverState = 1;
  // A fixed scenario in state 1, so the only error that can turn up is the one the test injects.
  sim::SimulatedDriver driver(system, options, 0);
  TrendsWindow window(fake::CreateFakeHidController(system));
  window.show();
  ASSERT_TRUE(SpinUntil([&] { return window.Session().StatusReports() >= 3; }));
  driver.InjectFault(1, 1);
  auto* errors = window.findChild<QTableWidget*>(QStringLiteral("errorTable"));
  ASSERT_TRUE(SpinUntil([&] { return errors->item(0, 1)->text() == QStringLiteral("1"); }));
  EXPECT_EQ(errors->item(0, 3)->text(), QStringLiteral("NEW"));
  // Seven more reports later the count is still 1: the burst is counted once, not once per report.
  ASSERT_TRUE(SpinUntil([&] { return window.Session().StatusReports() >= 10; }));
  EXPECT_EQ(errors->item(0, 1)->text(), QStringLiteral("1"));
}

}  // namespace
}  // namespace vmd::trends
