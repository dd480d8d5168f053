// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/eight_bit_text.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vmd {

// Picks the byte count from the range of `code`. Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  // Each UTF-16 unit gives at least one byte, so the input length is a lower bound for the output.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Combines a surrogate pair. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      const char32_t code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                            (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      AppendUtf8(out, code);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      out += '?';
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

namespace {

// Number of characters (code points) in `text`, a surrogate pair counting once.
std::size_t CharacterCount(std::u16string_view text) {
  std::size_t count = 0;
  // Each pass of the loop counts one character; a surrogate pair consumes its extra unit through
  // the inner ++i.
  for (std::size_t i = 0; i < text.size(); ++i, ++count) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
  }
  return count;
}

}  // namespace

#ifdef _WIN32
std::string EightBitFromUtf16InCodePage(std::u16string_view text, unsigned codePage) {
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  // First call, with no buffer, only asks for the size. A failure there yields an empty string.
  const int needed = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  const int written =
      WideCharToMultiByte(codePage, 0, wide, length, out.data(), needed, nullptr, nullptr);
  // The string is cut to the count actually written, or to empty if the second call failed.
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

std::string Utf8FromEightBitInCodePage(std::string_view text, unsigned codePage) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  const int written = MultiByteToWideChar(codePage, 0, text.data(), length,
                                          reinterpret_cast<wchar_t*>(wide.data()), needed);
  wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  // The Windows path goes through UTF-16, so an unpaired surrogate also ends up as "?".
  return Utf8FromUtf16(wide);
}

std::string EightBitFromUtf16(std::u16string_view text) {
  return EightBitFromUtf16InCodePage(text, CP_ACP);
}

std::string Utf8FromEightBit(std::string_view text) {
  return Utf8FromEightBitInCodePage(text, CP_ACP);
}
#else
// Outside Windows the 8-bit text is UTF-8 itself, so this conversion and Utf8FromEightBit below
// keep the text as it is.
std::string EightBitFromUtf16(std::u16string_view text) { return Utf8FromUtf16(text); }

std::string Utf8FromEightBit(std::string_view text) { return std::string(text); }
#endif

std::string DecimalSeparatorFromSetting(std::u16string_view setting) {
  // The setting is counted in characters, so a single surrogate pair is accepted. "" or ".." give
  // ".".
  if (CharacterCount(setting) != 1) return ".";
  return EightBitFromUtf16(setting);
}

}  // namespace vmd
