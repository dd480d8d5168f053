// SPDX-License-Identifier: GPL-3.0-or-later
// Opening recordings: a table of files as people will have them (whole, cut off, edited by hand,
// written by other programs or other versions, empty, binary, with gaps), each read from disk on
// the reading thread, with the reports, link rows and messages expected; and a file followed as
// it grows.
#include "trends/recording_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "records/record_writer.h"

namespace vmd::trends {
namespace {

const TDriverLimits kLimits{48000, 100, 1000, 5000};

TDriverInfo Info(const std::string& text = "SIM") {
  TDriverInfo info;
  info.infoText = text;
  info.deviceVersion = 1.01f;
  info.hardwareVersion = 1.0f;
  return info;
}

// Report `i` of a run: each one told apart by its supply voltage; a short circuit at 20.
TDriverStatus Report(int i) {
  TDriverStatus s;
  s.driverState = i == 20 ? 2 : 1;
  s.errorCode = i == 20 ? 1 : 0;
  s.supplyVoltage = static_cast<std::uint32_t>(24000 + i);
  s.currentAct = i == 20 ? 5000 : 1200;
  s.inputs = static_cast<std::uint8_t>(i / 10 % 2);
  return s;
}

// Report i lies i * 40 ms after 13:00:00; for example, Time(1500) is 60'000 ms, "13:01:00.000Z".
std::string Time(int i) {
  const int ms = 40 * i;
  char text[40];
  std::snprintf(text, sizeof text, "2026-12-12T13:%02d:%02d.%03dZ", ms / 60000, ms / 1000 % 60,
                ms % 1000);
  return text;
}

// What `vmd220ctl watch --format csv` writes: no info row, each status row carrying it.
std::string Watched(int reports, const std::string& infoText = "SIM",
                    const std::function<void(records::RecordWriter&, int)>& before = {},
                    int first = 0) {
  // The `before` callback writes extra rows ahead of report i, and `first` lets a second run start
  // later in time.
  std::ostringstream out;
  records::RecordWriter writer(out, records::Format::Csv, records::Schema::Reports);
  records::StatusRecords status;
  writer.Begin();
  // The info is carried rather than written, so no info row appears; each status row holds the
  // info fields instead.
  writer.Carry(records::InfoRecord(Info(infoText), kLimits, std::string("/dev/hidraw3")));
  for (int i = first; i < first + reports; ++i) {
    if (before) before(writer, i);
    writer.Write(status.Record(Report(i), kLimits, Time(i)));
  }
  return out.str();
}

// What Record… writes: the link back, the info row, the reports, the link lost at the end.
std::string Recorded(int reports) {
  // Writes a link row at the start and one at the end, so a reader finds 2 link rows around the
  // reports.
  std::ostringstream out;
  records::RecordWriter writer(out, records::Format::Csv, records::Schema::Reports);
  records::StatusRecords status;
  writer.Begin();
  writer.Write(records::LinkRecord(records::LinkEvent::Back, Time(0), "/dev/hidraw3"));
  writer.Write(records::InfoRecord(Info(), kLimits, std::string("/dev/hidraw3")));
  for (int i = 0; i < reports; ++i) writer.Write(status.Record(Report(i), kLimits, Time(i)));
  writer.Write(records::LinkRecord(records::LinkEvent::Lost, Time(reports), "Disconnected"));
  return out.str();
}

// The row of report `i` as vmd220ctl writes it.
std::string Row(int i) { return Watched(i + 1).substr(Watched(i).size()); }

// Replaces only the first match; text without a match comes back unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `reports` and `linkRows` are the counts the store must hold. `say` lists texts expected in the
// notes, or in the failure when `refused`.
struct FileCase {
  const char* name;
  std::function<std::string()> content;
  std::size_t reports;  // read
  std::size_t linkRows;
  std::vector<std::string> say;  // in the notes, or in the refusal when no report is expected
  bool refused = false;
};

// Lets gtest print a case by its name instead of its function.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

// The file loads on its own thread. This polls Loading() every millisecond for up to about ten
// seconds and returns even if loading is not done, which the test then asserts.
std::unique_ptr<RecordingFile> Open(const std::string& path) {
  auto file = std::make_unique<RecordingFile>(std::filesystem::path(path));
  for (int i = 0; i < 10000 && file->Loading(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return file;
}

class RecordingFileTest : public ::testing::TestWithParam<FileCase> {
 protected:
  QTemporaryDir dir;
  // Written in binary mode, so line ends and bytes reach the disk exactly as built.
  std::string Write(const std::string& content) {
    const std::string path = dir.filePath(QStringLiteral("recording.csv")).toStdString();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_P(RecordingFileTest, ReadsWhatItCanAndSaysWhatItCouldNot) {
  const FileCase& c = GetParam();
  const auto file = Open(Write(c.content()));
  ASSERT_FALSE(file->Loading());
  // Progress reaches 1.0 when reading ends, even for a refused file.
  EXPECT_EQ(file->Progress(), 1.0);
  if (c.refused) {
    ASSERT_FALSE(file->Opened());
    for (const std::string& text : c.say)
      EXPECT_NE(file->Failure().find(text), std::string::npos) << file->Failure();
    return;
  }
  ASSERT_TRUE(file->Opened()) << file->Failure();
  const ReportStore& store = file->Store();
  EXPECT_EQ(store.Reports().Size(), c.reports);
  EXPECT_EQ(store.LinkRows().size(), c.linkRows);
  const std::string notes = file->Notes();
  // A case that expects no texts requires the notes to be empty.
  if (c.say.empty()) {
    EXPECT_EQ(notes, "");
  }
  for (const std::string& text : c.say) EXPECT_NE(notes.find(text), std::string::npos) << notes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordingFileTest,
    ::testing::Values(
        FileCase{"WatchedWhole", [] { return Watched(50); }, 50, 0, {}},
        FileCase{"RecordedWhole", [] { return Recorded(50); }, 50, 2, {}},
        // A power loss: the last row ends amid its fields (line 51: the header is line 1).
        FileCase{"CutOffMidRow",
                 [] {
                   const std::string text = Watched(50);
                   return text.substr(0, text.size() - 150);
                 },
                 49,
                 0,
                 {"1 row was skipped", "line 51 (it has no end yet"}},
        // Cut off inside a quoted text.
        FileCase{"CutOffInAQuote",
                 [] { return Watched(10) + Row(10).substr(0, 30); },
                 10,
                 0,
                 {"1 row was skipped", "line 12"}},
        FileCase{
            "QuotedCommaQuoteAndLineBreak", [] { return Watched(30, "A,\"b\"\r\nc"); }, 30, 0, {}},
        FileCase{"LineEndsOfOneByteAndAByteOrderMark",
                 [] {
                   // Turns each CR LF into LF and puts a UTF-8 byte order mark in front.
                   std::string text = Watched(20);
                   std::string lf;
                   for (std::size_t i = 0; i < text.size(); ++i)
                     if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                       lf += text[i];
                   return "\xEF\xBB\xBF" + lf;
                 },
                 20,
                 0,
                 {}},
        FileCase{"EditedByHand",
                 [] {
                   std::string text = Watched(5);
                   text += Replaced(Row(5), ",24005,", ",24 V,");       // line 7
                   text += Row(6).substr(0, 80) + "\r\n";               // line 8: too few fields
                   text += "\r\n";                                      // a blank line: no row
                   text += Replaced(Row(7), "\"status\"", "\"stat\"");  // line 10
                   text += Row(8) + Row(9);
                   return text;
                 },
                 7,
                 0,
                 {"3 rows were skipped", "line 7 (supplyVoltage_mV '24 V' is not a whole number",
                  "line 8 (", "fields where the header has", "line 10 (kind 'stat' is none"}},
        FileCase{"AQuoteNeverClosed",
                 [] {
                   std::string text = Watched(5) + "status,\"2026-12-12T13:00:00.200Z,1,2\r\n";
                   for (int i = 5; i < 40; ++i) text += Row(i);
                   return text;
                 },
                 40,
                 0,
                 {"1 row was skipped", "line 7 (", "(a quote out of place)"}},
        FileCase{"ALinkGap",
                 [] {
                   // Before report 25, the link is lost at the time of report 24 and back at the
                   // time of report 25, which adds two link rows between the reports.
                   return Watched(40, "SIM", [](records::RecordWriter& writer, int i) {
                     if (i != 25) return;
                     writer.Write(records::LinkRecord(records::LinkEvent::Lost, Time(24),
                                                      "the VMD220 at '/dev/hidraw3' vanished"));
                     writer.Write(
                         records::LinkRecord(records::LinkEvent::Back, Time(25), "/dev/hidraw4"));
                   });
                 },
                 40,
                 2,
                 {}},
        FileCase{"TwoRunsInOneFile",
                 [] { return Watched(20) + Watched(20, "SIM", {}, 1000); },
                 40,
                 0,
                 {}},
        FileCase{"ALaterVersionWithAnotherColumn",
                 [] {
                   // getline leaves the CR at each line's end. It is cut off, and a quoted extra
                   // field is added with a new CR LF, on the header as well as on each row.
                   std::string text;
                   std::istringstream lines(Watched(10));
                   for (std::string line; std::getline(lines, line);)
                     text += line.substr(0, line.size() - 1) + ",\"more\"\r\n";
                   return text;
                 },
                 10,
                 0,
                 {"1 column of a later version of the format, not read"}},
        FileCase{"Empty", [] { return std::string(); }, 0, 0, {"The file is empty"}, true},
        FileCase{"Binary",
                 [] { return std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16); },
                 0,
                 0,
                 {"binary data", "offset 0"},
                 true},
        FileCase{"AnotherProgramsCsv",
                 [] { return std::string("date,value\r\n2024-01-01,3\r\n"); },
                 0,
                 0,
                 {"a CSV file, but not a recording", "date, value"},
                 true},
        FileCase{"AHeaderOfAnotherVersion",
                 [] { return Replaced(Watched(3), ",reserved,", ",spare,"); },
                 0,
                 0,
                 {"another version of the recording format", "column 13 is 'spare'"},
                 true},
        FileCase{"AHeaderCutShort",
                 [] { return std::string("kind,time,linkEvent\r\n"); },
                 0,
                 0,
                 {"another version", "it lacks the columns linkDetail, path"},
                 true},
        FileCase{"Json",
                 [] { return std::string("{\"kind\":\"status\",\"time\":\"2026\"}\n"); },
                 0,
                 0,
                 {"JSON", "--format csv"},
                 true},
        FileCase{"SavedEvents",
                 [] { return std::string("time,kind,errorCode,event\r\n"); },
                 0,
                 0,
                 {"a list of events saved by VMD220 Trends"},
                 true},
        FileCase{"PlainText",
                 [] { return std::string("hello\n"); },
                 0,
                 0,
                 {"not a recording: its first line ('hello')"},
                 true}),
    [](const ::testing::TestParamInfo<FileCase>& param) { return std::string(param.param.name); });

TEST(RecordingFileContentTest, TheRowsBecomeTheReportsEventsAndIdentifications) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("r.csv")).toStdString();
  // The info text holds a comma, quotes and a line break, and a link loss and return come before
  // report 25.
  std::ofstream(path, std::ios::binary) << Watched(40, "A,\"b\"\r\nc", [](auto& writer, int i) {
    if (i != 25) return;
    writer.Write(records::LinkRecord(records::LinkEvent::Lost, Time(24), "gone"));
    writer.Write(records::LinkRecord(records::LinkEvent::Back, Time(25), "/dev/hidraw4"));
  });
  const auto file = Open(path);
  ASSERT_TRUE(file->Opened()) << file->Failure();
  const ReportStore& store = file->Store();
  std::int64_t start = 0;
  ASSERT_TRUE(records::ParseUtcTime(Time(0), start));
  // The store's start is the first report's time, and report times count from it: report i is at i
  // * 40.
  EXPECT_EQ(store.StartUnixMs(), start);
  const History& reports = store.Reports();
  ASSERT_EQ(reports.Size(), 40U);
  for (std::size_t i = 0; i < 40; ++i) {
    const Sample sample = reports.At(i);
    EXPECT_EQ(sample.status, Report(static_cast<int>(i))) << i;
    EXPECT_EQ(sample.timeMs, static_cast<std::int64_t>(i) * 40);
    EXPECT_EQ(sample.limits, kLimits);
    // Only report 25 follows the link's return, so only it starts after a gap.
    EXPECT_EQ(sample.gapBefore, i == 25) << i;
  }
  ASSERT_EQ(store.Identities().size(), 1U);
  const Identity& identity = store.Identities().front();
  EXPECT_EQ(identity.texts.infoText, "A,\"b\"\r\nc");
  EXPECT_EQ(identity.texts.path, "/dev/hidraw3");
  // A hardware version of 1.0 comes back as the text "1.00".
  EXPECT_EQ(identity.texts.hardwareVersion, "1.00");
  EXPECT_EQ(identity.limits, kLimits);
  // The events as the live session makes them, the link rows' among them.
  std::vector<std::string> texts;
  for (const Event& event : store.Events().Events()) texts.push_back(event.text);
  EXPECT_EQ(texts.front(), "Connected to VMD220 ver.: 1.01   A,\"b\"\r\nc, hardware 1.00");
  for (const char* text :
       {"Error: Short circuit", "Error ended: Short circuit", "Link: lost (gone)",
        "Link: back (/dev/hidraw4)", "Input IN1 (enable) ON"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  EXPECT_EQ(store.Events().Stats(1).count, 1U);
  // The short circuit is report 20, so it began at 20 * 40 = 800 ms.
  EXPECT_EQ(store.Events().Stats(1).lastMs, 20 * 40);
}

// A recording still being written: what is appended is read at the next look, a row half written
// waits for its end, and a file written anew is told.
TEST(RecordingFileFollowTest, ReadsWhatIsAppendedAsItComes) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("growing.csv")).toStdString();
  std::ofstream out(path, std::ios::binary);
  // Flushed so that the reader sees the first ten rows.
  out << Watched(10) << std::flush;
  const auto file = Open(path);
  ASSERT_TRUE(file->Opened());
  // Nothing has been added since opening, so there is no growth.
  EXPECT_EQ(file->Follow(), RecordingFile::Growth::None);

  const std::string more = Row(10) + Row(11) + Row(12);
  out << more.substr(0, more.size() - 40) << std::flush;
  EXPECT_EQ(file->Follow(), RecordingFile::Growth::Grew);
  EXPECT_EQ(file->Store().Reports().Size(), 12U) << "the third row is not whole yet";
  EXPECT_NE(file->Notes().find("line 14 (it has no end yet"), std::string::npos) << file->Notes();
  // Once the rest of the row arrives, report 12 is read and the note about it is gone.
  out << more.substr(more.size() - 40) << std::flush;
  EXPECT_EQ(file->Follow(), RecordingFile::Growth::Grew);
  EXPECT_EQ(file->Store().Reports().Size(), 13U);
  EXPECT_EQ(file->Store().Reports().At(12).status, Report(12));
  EXPECT_EQ(file->Notes(), "");

  out.close();
  // Truncating the file and writing a shorter one counts as a new file, not as growth.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << Recorded(3);
  EXPECT_EQ(file->Follow(), RecordingFile::Growth::Replaced);
  std::filesystem::remove(path);
  EXPECT_EQ(file->Follow(), RecordingFile::Growth::Gone);
}

// A missing file is refused with a failure text rather than an exception.
TEST(RecordingFileTest, AFileThatIsNotThereIsSaidSo) {
  const auto file = Open("/nonexistent-folder/recording.csv");
  EXPECT_FALSE(file->Opened());
  EXPECT_NE(file->Failure().find("cannot be opened"), std::string::npos) << file->Failure();
}

struct TimeCase {
  const char* text;
  std::optional<std::int64_t> unixMs;
};

class UtcTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTimeTest, ReadsTheTimesTheProgramsWrite) {
  // Starts at -1 so that a time that fails to parse cannot be mistaken for 0.
  std::int64_t unixMs = -1;
  const bool read = records::ParseUtcTime(GetParam().text, unixMs);
  EXPECT_EQ(read, GetParam().unixMs.has_value());
  if (read) {
    EXPECT_EQ(unixMs, *GetParam().unixMs);
  }
}

// One decimal digit counts as tenths (.1 gives 100 ms), and digits past the third are cut off
// (.123456789 gives 123). The leap day of 2024 is read but 29 February 2025 is not. Hour 24, a
// space instead of T, a missing Z, a point without digits, and empty text are all refused.
INSTANTIATE_TEST_SUITE_P(
    Times, UtcTimeTest,
    ::testing::Values(TimeCase{"1970-01-01T00:00:00.000Z", 0},
                      TimeCase{"2026-12-12T15:11:42.123Z", 1797088302123},
                      TimeCase{"2026-12-12T15:11:42Z", 1797088302000},
                      TimeCase{"2026-12-12T15:11:42.1Z", 1797088302100},
                      TimeCase{"2026-12-12T15:11:42.123456789Z", 1797088302123},
                      TimeCase{"2024-02-29T23:59:59.999Z", 1709251199999},
                      TimeCase{"2025-02-29T00:00:00.000Z", std::nullopt},
                      TimeCase{"2026-12-12T24:00:00.000Z", std::nullopt},
                      TimeCase{"2026-12-12 15:11:42.123Z", std::nullopt},
                      TimeCase{"2026-12-12T15:11:42.123", std::nullopt},
                      TimeCase{"2026-12-12T15:11:42.Z", std::nullopt}, TimeCase{"t1", std::nullopt},
                      TimeCase{"", std::nullopt}));

}  // namespace
}  // namespace vmd::trends
