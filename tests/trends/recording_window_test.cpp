// SPDX-License-Identifier: GPL-3.0-or-later
// A recording in the window, as a person goes about it with the mouse: opened (from the menu's
// path, dropped on the window), shown whole in its lanes, zoomed with the wheel, panned, zoomed to
// a rubber band, shown whole again, the short circuit found in the event list; lanes hidden; a
// file that is none refused with a message; opening cancelled; a recording followed as it grows.
// What is checked is what the person sees: the time axis, the readout, and the pixels.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>

#include <fstream>
#include <sstream>

#include "link/hid/fake/fake_hid.h"
#include "records/record_writer.h"
#include "records/recording_reader.h"
#include "sim/sim_device.h"
#include "sim/simulated_driver.h"
#include "tests/support/event_loop.h"
#include "tests/support/image_pixels.h"
#include "trends/event_marks.h"
#include "trends/window/trends_window.h"

namespace vmd::trends {
namespace {

using vmd::testing::PixelsOf;

using testing::SpinUntil;

constexpr int kReports = 15'000;  // ten minutes at 25 a second
constexpr int kSpike = 7'123;     // the short circuit of one report
const char* const kStart = "2026-12-12T13:00:00.000Z";

std::int64_t StartUnixMs() {
  std::int64_t unixMs = 0;
  records::ParseUtcTime(kStart, unixMs);
  return unixMs;
}

// The demo's simulated driver, its reports as `vmd220ctl watch --format csv` writes them; from
// report `first` on, `count` of them.
std::string Watched(int first, int count, bool header) {
  const sim::SimOptions driver = sim::DemoDriverOptions(true);
  std::ostringstream out;
  records::RecordWriter writer(out, records::Format::Csv, records::Schema::Reports);
  records::StatusRecords records;
  if (header) writer.Begin();
  TDriverInfo info;
  info.infoText = "SIM";
  info.deviceVersion = 1.01f;
  info.hardwareVersion = 1.0f;
  writer.ContinueStream();
  writer.Carry(records::InfoRecord(info, driver.limits, std::string("/dev/hidraw3")));
  for (int i = first; i < first + count; ++i) {
    TDriverStatus status = sim::StatusAt(driver, i * 40);
    if (i == kSpike) {
      status.driverState = 2;
      status.errorCode = 1;
      status.currentAct = driver.limits.currentMax;
    }
    writer.Write(records.Record(status, driver.limits, IsoTime(StartUnixMs() + i * 40)));
  }
  return out.str();
}

class RecordingWindowTest : public ::testing::Test {
 protected:
  std::shared_ptr<fake::FakeHidSystem> system = std::make_shared<fake::FakeHidSystem>();
  std::unique_ptr<TrendsWindow> window;
  QTemporaryDir dir;
  const std::int64_t spikeMs = std::int64_t{kSpike} * 40;  // since the recording's start

  void SetUp() override {
    window = std::make_unique<TrendsWindow>(fake::CreateFakeHidController(system));
    window->show();
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  bool Open(const std::string& path) {
    window->OpenRecording(QString::fromStdString(path));
    return SpinUntil([&] { return !window->Loading(); }, 20000) &&
           window->ShownRecording() != nullptr;
  }
  QWidget* PlotWidget() { return window->Plot().Widget(); }
  QImage PlotImage() {
    window->RedrawPlot();
    testing::ProcessPosted();  // the plot draws on its next turn of the event loop
    return PlotWidget()->grab().toImage();
  }
  QString Readout() { return window->findChild<QLabel*>(QStringLiteral("readout"))->text(); }
  // The x of a time on the plot widget, and the time of the column at a width in pixels.
  int X(std::int64_t timeMs) { return static_cast<int>(std::lround(window->Plot().XOf(timeMs))); }
  double MsPerPixel() {
    return static_cast<double>(window->Plot().Shown().Width()) / window->Plot().Columns();
  }
  int LaneMiddle() {
    const QRect volts = window->Plot().LaneArea(Lane::Volts);
    return volts.center().y();
  }

  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(at), QPointF(PlotWidget()->mapToGlobal(at)), button, buttons,
                      modifiers);
    QApplication::sendEvent(PlotWidget(), &event);
  }
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    for (int step = 1; step <= 4; ++step)
      Mouse(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton,
            modifiers);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
    testing::ProcessPosted();
  }
  void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonPress, at, button, button);
    Mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    testing::ProcessPosted();
  }
  void Wheel(QPoint at, int steps) {
    QWheelEvent event(QPointF(at), QPointF(PlotWidget()->mapToGlobal(at)), QPoint(),
                      QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(PlotWidget(), &event);
    testing::ProcessPosted();
  }
};

TEST_F(RecordingWindowTest, ZoomPanRubberBandAllAndTheShortCircuitFromTheEventList) {
  ASSERT_TRUE(Open(Write("ten-minutes.csv", Watched(0, kReports, true))));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VMD220 Trends \u2014 ten-minutes.csv"));
  const QString info = window->findChild<QLabel*>(QStringLiteral("recordingInfo"))->text();
  EXPECT_TRUE(info.contains(QStringLiteral("15000 report(s)"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Connected to VMD220 ver.: 1.01 SIM")))
      << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("(9 min 59 s)"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("no gap"))) << info.toStdString();
  // Shown whole, the plot shows no latest span, and the span box names none.
  const auto* spanBox = window->findChild<QComboBox*>(QStringLiteral("spanBox"));
  EXPECT_EQ(spanBox->currentText(), QString());

  // Opened whole: every lane shows its traces, the spike and its mark stand out.
  const QImage whole = PlotImage();
  const TimeRange all = window->Plot().Shown();
  EXPECT_LE(all.fromMs, 0);
  EXPECT_GE(all.toMs, (kReports - 1) * 40);
  EXPECT_LT(all.Width(), kReports * 40 * 11 / 10);
  for (std::size_t t = 0; t < kTraceCount; ++t) {
    const QRect lane = window->Plot().LaneArea(LaneOf(t));
    EXPECT_GT(PixelsOf(whole, TraceColour(t), lane.adjusted(lane.width() / 3, 0, 0, 0)), 10)
        << Traces()[t].name;
  }
  const QRect events = window->Plot().LaneArea(Lane::Events);
  EXPECT_GT(
      PixelsOf(whole, ErrorMarkColour(), QRect(X(spikeMs) - 4, events.top(), 9, events.height())),
      5)
      << "the short circuit's mark on the time axis";
  const QRect amperes = window->Plot().LaneArea(Lane::Amperes);
  int spikeTop = 0;
  PixelsOf(whole, TraceColour(kCurrentActTrace),
           QRect(X(spikeMs) - 2, amperes.top(), 5, amperes.height()), &spikeTop);
  EXPECT_LT(spikeTop, amperes.top() + amperes.height() / 6) << "the spike reaches the top";

  // The wheel zooms the time axis about the mouse: three steps in.
  const QPoint atSpike(X(spikeMs), LaneMiddle());
  Wheel(atSpike, 3);
  TimeRange shown = window->Plot().Shown();
  const auto wholeWidth = static_cast<double>(all.Width());
  EXPECT_NEAR(static_cast<double>(shown.Width()), wholeWidth * 0.8 * 0.8 * 0.8, wholeWidth * 0.01);
  EXPECT_NEAR(static_cast<double>(*window->Plot().TimeAt(atSpike.x())),
              static_cast<double>(spikeMs), 2 * MsPerPixel());
  EXPECT_EQ(window->View().Mode(), ViewMode::Fixed);
  EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("pauseAction"))->isChecked());

  // Dragging pans: 200 pixels to the left shows 200 pixels' worth later.
  const TimeRange beforePan = shown;
  const double perPixel = MsPerPixel();
  Drag(QPoint(600, LaneMiddle()), QPoint(400, LaneMiddle()));
  shown = window->Plot().Shown();
  EXPECT_EQ(shown.Width(), beforePan.Width());
  EXPECT_NEAR(static_cast<double>(shown.fromMs - beforePan.fromMs), 200 * perPixel, 2 * perPixel);

  // Shift and a drag: a rubber band, zoomed to.
  const std::int64_t bandFrom = *window->Plot().TimeAt(300);
  const std::int64_t bandTo = *window->Plot().TimeAt(500);
  Drag(QPoint(300, LaneMiddle()), QPoint(500, LaneMiddle()), Qt::ShiftModifier);
  shown = window->Plot().Shown();
  EXPECT_NEAR(static_cast<double>(shown.fromMs), static_cast<double>(bandFrom), 2 * perPixel);
  EXPECT_NEAR(static_cast<double>(shown.toMs), static_cast<double>(bandTo), 2 * perPixel);

  // Everything again: the action, and a double click.
  window->findChild<QAction*>(QStringLiteral("showAllAction"))->trigger();
  EXPECT_EQ(window->Plot().Shown(), all);
  Wheel(atSpike, 2);
  ASSERT_NE(window->Plot().Shown(), all);
  Mouse(QEvent::MouseButtonDblClick, atSpike, Qt::LeftButton, Qt::LeftButton);
  testing::ProcessPosted();
  EXPECT_EQ(window->Plot().Shown(), all);

  // The short circuit, found in the event list: the plot moves there with the cursor on it.
  window->Events().SetFilter(QStringLiteral("short circuit"), kErrorMark);
  QAbstractItemModel* list = window->Events().Table()->model();
  int row = -1;
  for (int r = 0; r < list->rowCount(); ++r) {
    const QModelIndex time = list->index(r, 0);
    if (list->data(time, Qt::UserRole).toLongLong() == spikeMs) row = r;
    EXPECT_TRUE(list->index(r, 2).data().toString().contains(QStringLiteral("Short circuit")));
  }
  ASSERT_GE(row, 0) << "the one-report short circuit is in the list";
  window->Events().ChooseRow(row);
  shown = window->Plot().Shown();
  EXPECT_EQ(shown.Width(), TrendsWindow::kEventSpanMs);
  EXPECT_NEAR(static_cast<double>(shown.fromMs + shown.Width() / 2), static_cast<double>(spikeMs),
              2 * MsPerPixel());
  EXPECT_TRUE(Readout().startsWith(QStringLiteral("Cursor ") + ClockText(StartUnixMs(), spikeMs)))
      << Readout().toStdString();
  EXPECT_TRUE(Readout().contains(QStringLiteral("Current act 5.00 A")));
  EXPECT_TRUE(Readout().contains(QStringLiteral("Error: Short circuit")));
  // Zoomed to it, the one report stands in the middle of the current's lane.
  Wheel(QPoint(X(spikeMs), LaneMiddle()), 12);
  const QImage close = PlotImage();
  PixelsOf(close, TraceColour(kCurrentActTrace),
           QRect(X(spikeMs) - 3, amperes.top(), 7, amperes.height()), &spikeTop);
  EXPECT_LT(spikeTop, amperes.top() + amperes.height() / 6);

  // A click reads the traces at its time; a right click takes the cursor away.
  Click(QPoint(X(spikeMs - 4000), LaneMiddle()));
  EXPECT_TRUE(Readout().startsWith(QStringLiteral("Cursor "))) << Readout().toStdString();
  EXPECT_FALSE(Readout().contains(QStringLiteral("Error:")));
  Click(QPoint(X(spikeMs), LaneMiddle()), Qt::RightButton);
  EXPECT_TRUE(Readout().startsWith(QStringLiteral("Latest "))) << Readout().toStdString();

  // Back to the live driver.
  window->findChild<QAction*>(QStringLiteral("liveAction"))->trigger();
  EXPECT_EQ(window->ShownRecording(), nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VMD220 Trends"));
  EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("recordingInfo"))->isVisible());
  EXPECT_EQ(spanBox->currentText(), QStringLiteral("1 min"));
}

TEST_F(RecordingWindowTest, LanesAreHiddenAndShownAgain) {
  ASSERT_TRUE(Open(Write("r.csv", Watched(0, 3000, true))));
  PlotImage();
  const int voltsHeight = window->Plot().LaneArea(Lane::Volts).height();
  auto* degrees = window->findChild<QGroupBox*>(QStringLiteral("laneBox1"));
  ASSERT_EQ(degrees->title(), QStringLiteral("Degrees (\u00b0C)"));
  degrees->setChecked(false);
  QImage image = PlotImage();
  EXPECT_TRUE(window->Plot().LaneArea(Lane::Degrees).isEmpty());
  // Above the events' strip (whose red marks come near the temperature's colour at their edges).
  const QRect traces(0, 0, image.width(), window->Plot().LaneArea(Lane::Events).top());
  EXPECT_EQ(PixelsOf(image, TraceColour(kTemperatureTrace), traces), 0);
  EXPECT_GT(window->Plot().LaneArea(Lane::Volts).height(), voltsHeight + 20);
  degrees->setChecked(true);
  image = PlotImage();
  EXPECT_GT(PixelsOf(image, TraceColour(kTemperatureTrace), window->Plot().LaneArea(Lane::Degrees)),
            10);

  // Hiding every lane leaves the last one.
  for (const Lane lane : kLanes)
    window->findChild<QGroupBox*>(QStringLiteral("laneBox%1").arg(static_cast<int>(lane)))
        ->setChecked(false);
  EXPECT_TRUE(window->Plot().LaneVisible(Lane::Events));
  EXPECT_TRUE(window->findChild<QGroupBox*>(QStringLiteral("laneBox4"))->isChecked());
  EXPECT_FALSE(window->Plot().LaneArea(Lane::Events).isEmpty());
}

TEST_F(RecordingWindowTest, DroppedOnTheWindowItOpens) {
  const std::string path = Write("dropped.csv", Watched(0, 500, true));
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &drop);
  ASSERT_TRUE(SpinUntil([&] { return window->ShownRecording() != nullptr; }));
  EXPECT_EQ(window->ShownRecording()->Store().Reports().Size(), 500U);
}

TEST_F(RecordingWindowTest, AFileThatIsNoRecordingIsRefusedWithAMessage) {
  const std::string path = Write("picture.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  EXPECT_FALSE(Open(path));
  QMessageBox* box = window->findChild<QMessageBox*>(QStringLiteral("openMessage"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->text().contains(QString::fromStdString(path)));
  EXPECT_TRUE(box->text().contains(QStringLiteral("binary data"))) << box->text().toStdString();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VMD220 Trends"));
}

TEST_F(RecordingWindowTest, RowsThatCannotBeReadAreSaidAboveThePlot) {
  std::string text = Watched(0, 100, true);
  text += "status,oops\r\n" + Watched(100, 50, false);
  ASSERT_TRUE(Open(Write("edited.csv", text.substr(0, text.size() - 100))));
  const QString info = window->findChild<QLabel*>(QStringLiteral("recordingInfo"))->text();
  EXPECT_TRUE(info.contains(QStringLiteral("2 rows were skipped"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("line 102"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("line 152 (it has no end yet"))) << info.toStdString();
  EXPECT_EQ(window->ShownRecording()->Store().Reports().Size(), 149U);
}

TEST_F(RecordingWindowTest, OpeningCanBeCancelled) {
  const std::string path = Write("big.csv", Watched(0, 60'000, true));
  window->OpenRecording(QString::fromStdString(path));
  EXPECT_TRUE(window->Loading());
  EXPECT_TRUE(window->findChild<QProgressBar*>(QStringLiteral("loadProgress"))->isVisible());
  window->findChild<QPushButton*>(QStringLiteral("cancelLoadButton"))->click();
  EXPECT_FALSE(window->Loading());
  SpinUntil([] { return false; }, 300);
  EXPECT_EQ(window->ShownRecording(), nullptr);
  EXPECT_FALSE(window->findChild<QProgressBar*>(QStringLiteral("loadProgress"))->isVisible());
  EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("loadLabel"))
                  ->text()
                  .contains(QStringLiteral("cancelled")));
}

TEST_F(RecordingWindowTest, ARecordingIsFollowedAsItGrows) {
  const std::string path = Write("growing.csv", Watched(0, 1000, true));
  ASSERT_TRUE(Open(path));
  PlotImage();
  const TimeRange before = window->Plot().Shown();
  std::ofstream(path, std::ios::binary | std::ios::app) << Watched(1000, 500, false);
  ASSERT_TRUE(
      SpinUntil([&] { return window->ShownRecording()->Store().Reports().Size() == 1500; }));
  // Shown whole, it grows with the file.
  ASSERT_TRUE(SpinUntil([&] { return window->Plot().Shown().toMs > before.toMs + 15'000; }));
  const QString info = window->findChild<QLabel*>(QStringLiteral("recordingInfo"))->text();
  EXPECT_TRUE(info.contains(QStringLiteral("1500 report(s)"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("following the file as it grows")));
}

}  // namespace
}  // namespace vmd::trends
