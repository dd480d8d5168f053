// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversion of the UTF-16 texts that devices and the system report into the program's 8-bit
// texts, and of those back into UTF-8 for outputs that must be Unicode (JSON, CSV).

#include <string>
#include <string_view>

namespace vmd {

// The 8-bit text of `text` in the system's local 8-bit encoding: the ANSI code page on Windows
// (where a character the code page cannot hold becomes "?", as the system's conversion makes it),
// UTF-8 elsewhere (where an unpaired surrogate becomes "?"). Never fails.
std::string EightBitFromUtf16(std::u16string_view text);

// UTF-8 of `text`; an unpaired surrogate becomes "?".
std::string Utf8FromUtf16(std::u16string_view text);

// UTF-8 of an 8-bit text in the local encoding (the inverse of EightBitFromUtf16): converted from
// the ANSI code page on Windows, unchanged elsewhere.
std::string Utf8FromEightBit(std::string_view text);

#ifdef _WIN32
// EightBitFromUtf16 and Utf8FromEightBit in a code page named by its number (1252, 932, ...).
std::string EightBitFromUtf16InCodePage(std::u16string_view text, unsigned codePage);
std::string Utf8FromEightBitInCodePage(std::string_view text, unsigned codePage);
#endif

// Appends the UTF-8 bytes of the code point `code` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t code);

// The decimal separator that a locale setting gives: the setting when it is a single character,
// "." otherwise (empty, or several characters).
std::string DecimalSeparatorFromSetting(std::u16string_view setting);

}  // namespace vmd
