// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/eight_bit_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vmd {
namespace {

// ASCII passes unchanged both ways on every platform, and empty input gives an empty string.
TEST(EightBitFromUtf16, KeepsAsciiAndEmptyTexts) {
  EXPECT_EQ(EightBitFromUtf16(u"VMD220"), "VMD220");
  EXPECT_EQ(EightBitFromUtf16(u""), "");
  EXPECT_EQ(Utf8FromEightBit("VMD220"), "VMD220");
  EXPECT_EQ(Utf8FromEightBit(""), "");
}

// Non-ASCII characters become their UTF-8 bytes; the character beyond the 16-bit range arrives as
// a surrogate pair and leaves as four bytes.
TEST(Utf8FromUtf16, ConvertsEveryCharacterAndMarksUnpairedSurrogates) {
  EXPECT_EQ(Utf8FromUtf16(u"Gr\u00fc\u00dfe \u20ac"),
            "Gr\xc3\xbc\xc3\x9f"
            "e \xe2\x82\xac");
  EXPECT_EQ(Utf8FromUtf16(u"\U0001F600"), "\xf0\x9f\x98\x80");
  // These are arrays because a string literal cannot hold an unpaired surrogate; the trailing 0
  // ends each text.
  const char16_t lone_high[] = {u'A', 0xD800, u'B', 0};
  const char16_t lone_low[] = {0xDC00, u'C', 0};
  const char16_t trailing_high[] = {u'D', 0xDBFF, 0};
  // Each unpaired surrogate, wherever it stands, becomes exactly one '?' and its neighbours are
  // kept.
  EXPECT_EQ(Utf8FromUtf16(lone_high), "A?B");
  EXPECT_EQ(Utf8FromUtf16(lone_low), "?C");
  EXPECT_EQ(Utf8FromUtf16(trailing_high), "D?");
}

#ifdef _WIN32
// Windows: the ANSI code page, through the system's own conversion tables.
struct CodePageCase {
  // Also the suffix of the generated test name, through the lambda at the end of the
  // instantiation.
  const char* name;
  unsigned codePage;
  std::u16string text;
  std::string eightBit;
};

class CodePageTest : public ::testing::TestWithParam<CodePageCase> {};

// The reverse check compares with Utf8FromUtf16 of the same text, so both routes to UTF-8 must
// agree.
TEST_P(CodePageTest, ConvertsThroughTheCodePageAndBack) {
  const CodePageCase& c = GetParam();
  EXPECT_EQ(EightBitFromUtf16InCodePage(c.text, c.codePage), c.eightBit);
  EXPECT_EQ(Utf8FromEightBitInCodePage(c.eightBit, c.codePage), Utf8FromUtf16(c.text));
}

// In code page 932 the first two characters take two bytes each, so six UTF-16 units become eight
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageTest,
    ::testing::Values(CodePageCase{"Western", 1252, u"Gr\u00fc\u00dfe \u20ac",
                                   "Gr\xfc\xdf"
                                   "e \x80"},
                      CodePageCase{"Cyrillic", 1251, u"\u041f\u0440\u0438\u0432\u0435\u0442",
                                   "\xcf\xf0\xe8\xe2\xe5\xf2"},
                      CodePageCase{"JapaneseTwoBytesACharacter", 932, u"\u65e5\u672c VMD",
                                   "\x93\xfa\x96\x7b VMD"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(EightBitFromUtf16, ACharacterTheCodePageLacksBecomesAQuestionMark) {
  // A character missing from code page 1252 becomes one '?'; one beyond the 16-bit range may
  // become several, so the pattern accepts any nonempty run of them.
  EXPECT_EQ(EightBitFromUtf16InCodePage(u"A\u0416B", 1252), "A?B");
  EXPECT_THAT(EightBitFromUtf16InCodePage(u"\U0001F600", 1252), ::testing::MatchesRegex("\\?+"));
  const char16_t lone_high[] = {u'A', 0xD800, u'B', 0};
  EXPECT_EQ(EightBitFromUtf16InCodePage(lone_high, 1252), "A?B");
}

TEST(EightBitFromUtf16, UsesTheAnsiCodePage) {
  const std::u16string text = u"Gr\u00fc\u00dfe \u20ac \u0416 \u65e5";
  // The default must follow GetACP() on whatever machine runs the test, including how it replaces
  // characters that code page lacks.
  EXPECT_EQ(EightBitFromUtf16(text), EightBitFromUtf16InCodePage(text, GetACP()));
  const std::string eightBit = EightBitFromUtf16InCodePage(text, GetACP());
  EXPECT_EQ(Utf8FromEightBit(eightBit), Utf8FromEightBitInCodePage(eightBit, GetACP()));
}

TEST(DecimalSeparatorFromSetting, TakesASingleCharacterInTheAnsiCodePage) {
  EXPECT_EQ(DecimalSeparatorFromSetting(u","), ",");
  EXPECT_EQ(DecimalSeparatorFromSetting(u"."), ".");
  EXPECT_EQ(DecimalSeparatorFromSetting(u"\u066b"),
            EightBitFromUtf16InCodePage(u"\u066b", GetACP()));  // Arabic decimal separator
  // Anything but exactly one character falls back to ".".
  EXPECT_EQ(DecimalSeparatorFromSetting(u""), ".");
  EXPECT_EQ(DecimalSeparatorFromSetting(u",,"), ".");
  // Two UTF-16 units still count as one character here, so this is converted rather than replaced
  // by ".".
  EXPECT_EQ(DecimalSeparatorFromSetting(u"\U0001D7CE"),
            EightBitFromUtf16InCodePage(u"\U0001D7CE", GetACP()));  // one character, two units
}
#else
// Elsewhere the local 8-bit encoding is UTF-8.
TEST(EightBitFromUtf16, IsUtf8) {
  const char16_t lone_high[] = {u'A', 0xD800, u'B', 0};
  for (const std::u16string_view text :
       {std::u16string_view(u"Gr\u00fc\u00dfe \u20ac"), std::u16string_view(u"\U0001F600"),
        std::u16string_view(lone_high)}) {
    // Encoding must give exactly the UTF-8 bytes, and decoding those bytes must return them
    // unchanged.
    EXPECT_EQ(EightBitFromUtf16(text), Utf8FromUtf16(text));
    EXPECT_EQ(Utf8FromEightBit(EightBitFromUtf16(text)), Utf8FromUtf16(text));
  }
}

TEST(DecimalSeparatorFromSetting, TakesASingleCharacterOnly) {
  EXPECT_EQ(DecimalSeparatorFromSetting(u","), ",");
  EXPECT_EQ(DecimalSeparatorFromSetting(u"."), ".");
  EXPECT_EQ(DecimalSeparatorFromSetting(u"\u066b"), "\xd9\xab");  // Arabic decimal separator
  EXPECT_EQ(DecimalSeparatorFromSetting(u""), ".");
  EXPECT_EQ(DecimalSeparatorFromSetting(u",,"), ".");
  EXPECT_EQ(DecimalSeparatorFromSetting(u"\U0001D7CE"),
            "\xf0\x9d\x9f\x8e");  // one character, two units
}
#endif

}  // namespace
}  // namespace vmd
