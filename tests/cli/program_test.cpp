// SPDX-License-Identifier: GPL-3.0-or-later
// The built vmd220ctl program itself, started as a user starts it: decode end to end (arguments and
// standard input in; exit code, output and messages out), help, version and usage errors.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "tests/cli/sample_texts.h"

namespace {

struct Outcome {
  int code = -1;
  std::string out;
  std::string err = {};
};

Outcome RunProgram(const std::vector<std::string>& args, const std::string& input = {},
                   const QString& stdoutFile = {}) {
  QProcess process;
  QStringList arguments;
  for (const std::string& arg : args) arguments << QString::fromStdString(arg);
  if (!stdoutFile.isEmpty()) process.setStandardOutputFile(stdoutFile);
  process.start(QStringLiteral(VMD220CTL_PATH), arguments);
  EXPECT_TRUE(process.waitForStarted(30000));
  process.write(input.data(), static_cast<qint64>(input.size()));
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(60000));
  Outcome outcome;
  outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

// Messages are for people and end their lines as the system does: "\r\n" on Windows, where
// standard error is in text mode. Results on standard output are the same bytes everywhere (a CSV
// row ends in "\r\n", another line in "\n"): the cases below hold for both systems.
std::string AsMessageLines(const std::string& text) {
#ifdef _WIN32
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
#else
  return text;
#endif
}

const std::string kInfoHex = "02 0a 65 41 00 00 00 00 00 00 00 00 64 80 bb 00 00 64 00 e8 03 b8 0b";
const std::string kStatusHex =
    "02 0b 05 08 03 00 72 06 c4 09 02 02 46 00 24 fa ff ff dc 05 00 00 3b 5e 00 00 d4 fe e8 03";

struct ProgramCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int code;
  std::string out;         // exact, unless outPrefix
  bool outPrefix = false;  // `out` is only the start of the output
  std::string err = {};
};

class ProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramTest, ExitCodeAndOutput) {
  const ProgramCase& c = GetParam();
  const Outcome outcome = RunProgram(c.args, c.input);
  EXPECT_EQ(outcome.code, c.code) << outcome.err;
  if (c.outPrefix) {
    EXPECT_TRUE(outcome.out.starts_with(c.out)) << outcome.out;
  } else {
    EXPECT_EQ(outcome.out, c.out);
  }
  EXPECT_EQ(outcome.err, AsMessageLines(c.err));
}

std::vector<std::string> Args(std::initializer_list<std::string> head, const std::string& hex) {
  std::vector<std::string> args(head);
  std::size_t start = 0;
  while (start < hex.size()) {
    const std::size_t blank = hex.find(' ', start);
    const std::size_t end = blank == std::string::npos ? hex.size() : blank;
    args.push_back(hex.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::vector<std::string> InfoThenStatusArgs(std::initializer_list<std::string> head) {
  std::vector<std::string> args = Args(head, kInfoHex);
  args.push_back(",");
  const std::vector<std::string> status = Args({}, kStatusHex);
  args.insert(args.end(), status.begin(), status.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramTest,
    ::testing::Values(
        ProgramCase{
            "DecodeInfoAndStatus", InfoThenStatusArgs({"decode"}), "", 0,
            vmd::cli::testing::kSampleInfoText + "\n" + vmd::cli::testing::kSampleStatusText},
        ProgramCase{"DecodeStatusAloneHasNoFullScales",
                    Args({"decode", "--format", "csv"}, kStatusHex), "", 0,
                    vmd::cli::testing::kSampleCsvHeader +
                        "\"status\",,,,,,,,,5,8,3,0,true,true,false,false,false,false,true,false,"
                        "true,false,true,false,24123,24.123,\"24 V\",0,70,\"70 C\",0,1650,"
                        "50.00,\"50.0 %\",50,2500,2.500,\"2.5 V\",50,1500,1.500,\"1.50 A\",0,"
                        "-1500,-1.500,\"-1.50 A\",0,1000,0,\"0 %\",0,-300,0,\"0 %\",0,2,"
                        "\"Error:\",2,\"Over temperature\",\"Speed set by potentiometer (50.0 % )"
                        "   Current limit set by 0-10V input (1.50 A )\",0,0,0,0\r\n"},
        ProgramCase{"DecodeJsonFromStandardInput",
                    {"decode", "--format=json", "-"},
                    kInfoHex + "\n",
                    0,
                    R"({"kind":"info","connectionText":"Connected to VMD220 ver.: 1.01   A",)"
                    R"("deviceVersion":1.01,"hardwareVersion":1.00,"infoText":"A",)"
                    R"("supplyMax_mV":48000,"temperatureMax_C":100,"pwmMax":1000,)"
                    R"("currentMax_mA":3000})"
                    "\n"},
        // An info text with no zero byte in its nine places runs on to the next zero byte.
        ProgramCase{
            "DecodeInfoTextRunningOn",
            {"decode", "--format", "json", "020a6541424344454647484964313131313131313131315a00ff"},
            "",
            0,
            R"({"kind":"info","connectionText":"Connected to VMD220 ver.: 1.01   )"
            R"(ABCDEFGHId1111111111Z","deviceVersion":1.01,"hardwareVersion":1.00,)"
            R"("infoText":"ABCDEFGHId1111111111Z","supplyMax_mV":825307441,)"
            R"("temperatureMax_C":12593,"pwmMax":12593,"currentMax_mA":12593})"
            "\n"},
        ProgramCase{"DecodeBadHex",
                    {"decode", "02", "0b", "zz"},
                    "",
                    7,
                    "",
                    false,
                    "vmd220ctl: bad hex input in argument 3: \"zz\" is not bytes as pairs of hex "
                    "digits\n"},
        ProgramCase{"DecodeShortStatus",
                    {"decode", "020b0102"},
                    "",
                    7,
                    "",
                    false,
                    "vmd220ctl: report 1: a status reply has at least 30 bytes with the report "
                    "ID, this one 4\n"},
        ProgramCase{"DecodeNothingOnStandardInput",
                    {"decode", "-"},
                    "",
                    7,
                    "",
                    false,
                    "vmd220ctl: no bytes to decode\n"},
        // Standard input is read line by line: blank lines and "#" comments are skipped, and
        // a bad line is named by its number after the records before it have been written.
        ProgramCase{
            "DecodeSkipsBlankLinesAndComments",
            {"decode", "-"},
            "# recorded with vmd220ctl\n\n" + kInfoHex + "\n   \n# status:\n" + kStatusHex +
                "  # the driver in error\n",
            0,
            vmd::cli::testing::kSampleInfoText + "\n" + vmd::cli::testing::kSampleStatusText},
        ProgramCase{"DecodeNamesTheBadLine",
                    {"decode", "-"},
                    kInfoHex + "\n\n02 0b zz\n" + kStatusHex + "\n",
                    7,
                    vmd::cli::testing::kSampleInfoText,
                    false,
                    "vmd220ctl: bad hex input in line 3: \"zz\" is not bytes as pairs of hex "
                    "digits\n"},
        ProgramCase{
            "DecodeNamesTheShortReplyByLineAndPlace",
            {"decode", "-"},
            kInfoHex + "," + kStatusHex + ", 020b0102\n",
            7,
            vmd::cli::testing::kSampleInfoText + "\n" + vmd::cli::testing::kSampleStatusText,
            false,
            "vmd220ctl: line 1, report 3: a status reply has at least 30 bytes with the "
            "report ID, this one 4\n"},
        ProgramCase{"DecodeRefusesALineLongerThanItsLimit",
                    {"decode", "-"},
                    std::string(std::size_t{1} << 20, '0') + "0\n",
                    7,
                    "",
                    false,
                    "vmd220ctl: line 1 is longer than 1048576 characters\n"},
        ProgramCase{"Help", {"--help"}, "", 0, "Usage: vmd220ctl [OPTIONS] COMMAND [ARGS]\n", true},
        ProgramCase{"Version", {"--version"}, "", 0, "vmd220ctl " VMD_PROJECT_VERSION "\n"},
        ProgramCase{"NoArguments",
                    {},
                    "",
                    2,
                    "",
                    false,
                    "vmd220ctl: no command given\nTry 'vmd220ctl --help'.\n"},
        ProgramCase{"BadOption",
                    {"watch", "--interval", "soon"},
                    "",
                    2,
                    "",
                    false,
                    "vmd220ctl: --interval takes milliseconds from 1 to 86400000, not 'soon'\n"
                    "Try 'vmd220ctl --help'.\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ProgramOutputTest, OutputThatCannotBeWrittenIsAnIoError) {
  if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
  const Outcome outcome = RunProgram(Args({"decode"}, kStatusHex), {}, QStringLiteral("/dev/full"));
  EXPECT_EQ(outcome.code, 8);
  EXPECT_EQ(outcome.err, "vmd220ctl: cannot write the output\n");
}

// A file named with characters that no 8-bit code page holds all of: Windows passes such a
// command line only in Unicode.
TEST(ProgramOutputTest, WritesToAFileOfAnyName) {
  const QTemporaryDir directory;
  ASSERT_TRUE(directory.isValid());
  const QString file = directory.filePath(QStringLiteral("Gr\u00fc\u00dfe \u0416 \u65e5.csv"));
  QProcess process;
  process.start(QStringLiteral(VMD220CTL_PATH),
                {QStringLiteral("decode"), QStringLiteral("--format"), QStringLiteral("csv"),
                 QStringLiteral("--output"), file, QStringLiteral("-")});
  ASSERT_TRUE(process.waitForStarted(30000));
  process.write(QByteArray::fromStdString(kStatusHex + "\n"));
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << file.toStdString();
  const QByteArray rows = written.readAll();
  EXPECT_TRUE(rows.startsWith("kind,time,")) << rows.toStdString();
  EXPECT_EQ(rows.count("\r\n"), 2);  // header and one status row, each ending once
  EXPECT_FALSE(rows.contains("\r\r"));
}

// A reader that stops early ("vmd220ctl ... | head"): the program ends quietly with exit code 8
// instead of being killed by SIGPIPE (141) or saying that it could not write.
#ifndef _WIN32
TEST(ProgramOutputTest, AClosedPipeEndsTheProgramQuietlyWithItsExitCode) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += kStatusHex + "\n";
  QProcess shell;
  shell.start(QStringLiteral("bash"),
              {QStringLiteral("-c"),
               QStringLiteral("\"$0\" decode - 2>\"$1\" | head -c 100 >/dev/null; "
                              "echo \"${PIPESTATUS[0]}\""),
               QStringLiteral(VMD220CTL_PATH), QStringLiteral("/dev/stderr")});
  ASSERT_TRUE(shell.waitForStarted(30000));
  shell.write(input.data(), static_cast<qint64>(input.size()));
  shell.closeWriteChannel();
  ASSERT_TRUE(shell.waitForFinished(60000));
  EXPECT_EQ(shell.readAllStandardOutput().toStdString(), "8\n");
  EXPECT_EQ(shell.readAllStandardError().toStdString(), "");
}
#endif

// The same through a pipe between two processes that the test starts, the reader ending after
// 100 bytes: how it goes on Windows too, which has no shell pipeline to try it with.
TEST(ProgramOutputTest, AReaderThatEndsEarlyEndsTheProgramQuietly) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += kStatusHex + "\n";
  QProcess writer;
  QProcess reader;
  writer.setStandardOutputProcess(&reader);
  reader.start(QStringLiteral(EARLY_READER_PATH), {QStringLiteral("100")});
  writer.start(QStringLiteral(VMD220CTL_PATH), {QStringLiteral("decode"), QStringLiteral("-")});
  ASSERT_TRUE(reader.waitForStarted(30000));
  ASSERT_TRUE(writer.waitForStarted(30000));
  writer.write(input.data(), static_cast<qint64>(input.size()));
  writer.closeWriteChannel();
  // The input reaches the writer only while the test waits on it.
  const QDeadlineTimer deadline(60000);
  while (writer.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    writer.waitForBytesWritten(20);
    writer.waitForFinished(20);
  }
  ASSERT_TRUE(reader.waitForFinished(60000));
  ASSERT_EQ(writer.state(), QProcess::NotRunning);
  EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(writer.exitCode(), 8);
  EXPECT_EQ(writer.readAllStandardError().toStdString(), "");
}

}  // namespace
