// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts from a device (its product string, the driver's info text) may hold any byte. They are
// decoded once into UTF-8 (the driver's 8-bit texts as Windows-1252, the code page of the Windows
// tools the driver was made for) and then made harmless for each output: no terminal control,
// no reordering of the text around them, no spreadsheet formula.
//
// The controls in question: C0 (U+0000-U+001F), DEL (U+007F), C1 (U+0080-U+009F, which terminals
// take as CSI, OSC and the like) and the bidirectional embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069).

#include <string>
#include <string_view>

namespace vmd::records {

// The driver's 8-bit text as UTF-8, each byte read as its Windows-1252 character (the five bytes
// that code page leaves undefined become the C1 controls of the same code, as in web browsers).
std::string Utf8FromWindows1252(std::string_view text);

// For people (the text format): every control written as "\xHH" (C0, DEL) or "\uHHHH" (C1,
// bidirectional), "\" as "\\"; a byte that is no part of valid UTF-8 as "\xHH".
std::string EscapeControls(std::string_view text);

// `text` (UTF-8) as a JSON string, quotes included: what JSON requires escaped ('"', "\", C0),
// and DEL, C1 and the bidirectional controls, as \u escapes; a byte that is no part of valid UTF-8
// becomes U+FFFD. json.loads() gives the text back, controls included.
std::string JsonString(std::string_view text);

// `text` (UTF-8) as a CSV field (RFC 4180): quoted, inner quotes doubled, line breaks kept. The
// controls other than tab, line feed and carriage return, and bytes that are no part of valid
// UTF-8, become U+FFFD. A text from a device that starts with "=", "+", "-", "@", a tab or a
// carriage return gets a "'" in front, so that no spreadsheet takes it for a formula.
std::string CsvString(std::string_view text, bool fromDevice);

// `text` (UTF-8) as the value of a label in the Prometheus text format, without its quotes: "\"
// as "\\", '"' as "\"" and a line feed as "\n", as the format requires. The other controls, and
// bytes that are no part of valid UTF-8 (the format wants UTF-8), become U+FFFD, so that no device
// text reaches a dashboard or a terminal as a control.
std::string PrometheusLabelValue(std::string_view text);

}  // namespace vmd::records
