// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: what each accepted form means (the refused ones are run as a user would, in
// vmd220ctl_test.cpp).
#include "cli/options.h"

#include <gtest/gtest.h>

namespace vmd::cli {
namespace {

// Checks that ParseCommandLine turns each accepted argument list into the expected Options, and
// that UsageText names every command, option and exit code. Each ParseCase holds the arguments and
// the value that every compared Options field must then have. GivesTheOptions parses once and
// compares field by field, so a case must also spell out the defaults it expects, with kT and kI
// standing for the default timeout and interval. The rows cover options placed before and after
// the command, the separate and the "=" value forms, decode's hex arguments and "--", and the help
// and version forms.
struct ParseCase {
  std::vector<std::string> args;
  Command command;
  std::optional<std::string> path;
  std::optional<int> index;
  int timeoutMs;
  int intervalMs;
  std::optional<std::int64_t> count;
  records::Format format;
  std::vector<std::string> hex;
};

// Parameterised fixture with no state of its own; each ParseCase below is run once through
// GivesTheOptions.
class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheOptions) {
  const ParseCase& c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(c.args);
  // ASSERT rather than EXPECT: a refused command line leaves options empty, and the dereference on
  // the next line would then be undefined; the parser's error text is printed to show why it
  // refused.
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.command, c.command);
  EXPECT_EQ(o.path, c.path);
  EXPECT_EQ(o.index, c.index);
  EXPECT_EQ(o.timeoutMs, c.timeoutMs);
  EXPECT_EQ(o.intervalMs, c.intervalMs);
  EXPECT_EQ(o.count, c.count);
  EXPECT_EQ(o.format, c.format);
  EXPECT_EQ(o.hex, c.hex);
}

// Short names keep the case rows readable; a row that gives no --timeout or --interval expects
// these defaults, so changing a default does not require editing the rows.
constexpr int kT = kDefaultTimeoutMs;
constexpr int kI = kDefaultIntervalMs;

// The count 1000000000000 needs the 64-bit field and equals 10^12, the top of the --count range;
// 86400000 and 600000 are the tops of the --interval and --timeout ranges named in the usage
// errors of vmd220ctl_test.cpp. For decode, "," and "-" stay plain hex arguments, and after "--"
// the text "--0b" is taken as hex, not as an option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        ParseCase{{"list"}, Command::List, {}, {}, kT, kI, {}, records::Format::Text, {}},
        ParseCase{{"--format", "csv", "list"},
                  Command::List,
                  {},
                  {},
                  kT,
                  kI,
                  {},
                  records::Format::Csv,
                  {}},
        ParseCase{{"info", "--path=/dev/hidraw3"},
                  Command::Info,
                  "/dev/hidraw3",
                  {},
                  kT,
                  kI,
                  {},
                  records::Format::Text,
                  {}},
        ParseCase{{"status", "--index", "0", "--timeout", "250", "--format", "json"},
                  Command::Status,
                  {},
                  0,
                  250,
                  kI,
                  {},
                  records::Format::Json,
                  {}},
        ParseCase{{"watch", "--interval", "40", "--count", "1000000000000"},
                  Command::Watch,
                  {},
                  {},
                  kT,
                  40,
                  1'000'000'000'000,
                  records::Format::Text,
                  {}},
        ParseCase{{"watch", "--interval=86400000", "--timeout=600000"},
                  Command::Watch,
                  {},
                  {},
                  600000,
                  86400000,
                  {},
                  records::Format::Text,
                  {}},
        ParseCase{{"decode", "02", "0b", ",", "-"},
                  Command::Decode,
                  {},
                  {},
                  kT,
                  kI,
                  {},
                  records::Format::Text,
                  {"02", "0b", ",", "-"}},
        ParseCase{{"decode", "--", "--0b"},
                  Command::Decode,
                  {},
                  {},
                  kT,
                  kI,
                  {},
                  records::Format::Text,
                  {"--0b"}},
        // Help wins over everything else, also over a command line that is wrong otherwise.
        ParseCase{{"watch", "--count", "0", "-h"},
                  Command::Help,
                  {},
                  {},
                  kT,
                  kI,
                  {},
                  records::Format::Text,
                  {}},
        ParseCase{{"help"}, Command::Help, {}, {}, kT, kI, {}, records::Format::Text, {}},
        ParseCase{{"--version", "list"},
                  Command::Version,
                  {},
                  {},
                  kT,
                  kI,
                  {},
                  records::Format::Text,
                  {}}));

// Each word is searched as a substring, so a short word such as "list" may also be matched inside
// a longer one. The exit-code entries fix both the number and the wording, so renumbering or
// rewording an exit code means changing this list as well.
TEST(UsageTextTest, NamesEveryCommandOptionAndExitCode) {
  const std::string text = UsageText();
  for (const char* word : {"list",
                           "info",
                           "status",
                           "watch",
                           "decode",
                           "--path",
                           "--index",
                           "--timeout",
                           "--interval",
                           "--count",
                           "--format",
                           "--help",
                           "--version",
                           "2 usage error",
                           "3 no driver",
                           "4 no permission",
                           "5 the driver vanished",
                           "6 no reply",
                           "7 bad decode input",
                           "8 a request or the output"}) {
    // The word is streamed into the failure message, so a failure names the word that is missing.
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace vmd::cli
