// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/text_escape.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/eight_bit_text.h"

namespace vmd::records {
namespace {

std::string Hex(unsigned value, const char* format) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// One character of UTF-8 text: its code point and length, or length 1 and `valid` false for a
// byte that starts no valid sequence.
struct Character {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

// Decodes the UTF-8 sequence that starts at `i`. Lead bytes C0, C1 and F5 and above are refused at
// once, because they can only start an overlong sequence or one above U+10FFFF. An invalid result
// keeps length 1, so callers step past exactly one bad byte. Example: E2 80 AE gives code 2, then
// (2 << 6) | 0 = 0x80, then (0x80 << 6) | 0x2E = 0x202E, with length 3.
Character Next(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t min = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
    code = lead & 0x07U;
  } else {
    return {};
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (i + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    // Every byte after the lead must have the form 10xxxxxx.
    if ((byte(i + k) & 0xC0U) != 0x80U) return {};
    code = (code << 6) | (byte(i + k) & 0x3FU);
  }
  // Refuses overlong forms, such as E0 80 80 decoding to 0, which is below 0x800. It also refuses
  // code points past U+10FFFF and the surrogate range.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length, true};
}

bool IsC0OrDel(char32_t code) { return code < 0x20 || code == 0x7F; }
bool IsC1(char32_t code) { return code >= 0x80 && code <= 0x9F; }
bool IsBidiControl(char32_t code) {
  return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Windows-1252 at 0x80-0x9F; 0 where the code page defines no character.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// Each input byte yields exactly one character. Bytes outside 0x80-0x9F keep their own value as
// code point. Where the table holds 0, the byte also stays its own code point, which is a C1
// control.
std::string Utf8FromWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    char32_t code = byte;
    if (byte >= 0x80 && byte <= 0x9F && kWindows1252High[byte - 0x80] != 0)
      code = kWindows1252High[byte - 0x80];
    AppendUtf8(out, code);
  }
  return out;
}

// Doubling "\" keeps a literal backslash sequence in the text apart from an escape made here. An
// invalid byte is written by its raw value, while a valid control is written by its code point.
std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Character c = Next(text, i);
    if (!c.valid) {
      out += Hex(static_cast<unsigned char>(text[i]), "\\x%02X");
    } else if (c.code == '\\') {
      out += "\\\\";
    } else if (IsC0OrDel(c.code)) {
      out += Hex(static_cast<unsigned>(c.code), "\\x%02X");
    } else if (IsC1(c.code) || IsBidiControl(c.code)) {
      out += Hex(static_cast<unsigned>(c.code), "\\u%04X");
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const Character c = Next(text, i);
    if (!c.valid) {
      out += kReplacement;
    } else if (c.code == '"') {
      out += "\\\"";
    } else if (c.code == '\\') {
      out += "\\\\";
    } else if (IsC0OrDel(c.code) || IsC1(c.code) || IsBidiControl(c.code)) {
      out += Hex(static_cast<unsigned>(c.code), "\\u%04x");
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  out += '"';
  return out;
}

// The apostrophe test looks at the first raw byte, before any decoding, and only for device texts.
// A device text "-5" becomes "'-5" inside the quotes; a text not from a device keeps its first
// character as it is.
std::string CsvString(std::string_view text, bool fromDevice) {
  std::string out = "\"";
  if (fromDevice && !text.empty() &&
      (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
       text[0] == '\r'))
    out += '\'';
  for (std::size_t i = 0; i < text.size();) {
    const Character c = Next(text, i);
    if (!c.valid) {
      out += kReplacement;
    } else if (c.code == '"') {
      out += "\"\"";
    } else if (c.code == '\t' || c.code == '\n' || c.code == '\r') {
      out += static_cast<char>(c.code);
    } else if (IsC0OrDel(c.code) || IsC1(c.code) || IsBidiControl(c.code)) {
      out += kReplacement;
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  out += '"';
  return out;
}

// Tab and carriage return have no escape in this format, so they become U+FFFD like the other
// controls.
std::string PrometheusLabelValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Character c = Next(text, i);
    if (!c.valid) {
      out += kReplacement;
    } else if (c.code == '\\') {
      out += "\\\\";
    } else if (c.code == '"') {
      out += "\\\"";
    } else if (c.code == '\n') {
      out += "\\n";
    } else if (IsC0OrDel(c.code) || IsC1(c.code) || IsBidiControl(c.code)) {
      out += kReplacement;
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

}  // namespace vmd::records
