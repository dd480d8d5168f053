// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the rows and fields of CSV text (RFC 4180: fields apart by ",", rows ending in CR LF or
// LF, quoted fields with doubled quotes and line breaks inside) in text that may be anything. No
// row is taken to be longer than kMaxRowBytes or kMaxRowLines: a quote that is never closed costs
// the row it opens, not the rest of the file, and each byte is looked at a bounded number of
// times, whatever the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vmd::records {

inline constexpr std::size_t kMaxRowBytes = 64 * 1024;
inline constexpr std::size_t kMaxRowLines = 16;

struct CsvField {
  std::size_t begin = 0;  // offset of the field's text in the row, quotes left out
  std::size_t end = 0;
  bool quoted = false;
  bool escapes = false;  // holds doubled quotes: its text needs unescaping
};

enum class RowEnd {
  Complete,  // a whole row, up to and including its line end
  NeedMore,  // the text ends inside the row: more may come
  Broken,    // no row: longer than the limits, or the text ended inside a quote
};

// Why a row is broken.
enum class RowFault { None, TooLong, QuoteNotClosed, EndsInQuote };

struct CsvRow {
  RowEnd end = RowEnd::NeedMore;
  RowFault fault = RowFault::None;
  std::size_t length = 0;   // bytes of the row (Complete) or of its first line (Broken)
  std::size_t lines = 1;    // line breaks the row spans, its own line end included
  bool strayQuote = false;  // a quote inside a field that does not start with one
  bool lineEnded = false;   // Complete: the row ends in a line break (not in the end of text)
  std::vector<CsvField> fields;
};

// The row at the start of `text`. `final`: no more text follows, so a row without a line end is
// whole if its quotes are. Broken rows give the length of their first line (up to and including
// its line break, or all of `text` when there is none and `final`).
void ScanCsvRow(std::string_view text, bool final, CsvRow& row);

// The text of one field of `row` (which starts at `text`): a view into it, or into `scratch` when
// the field's doubled quotes had to be made single.
std::string_view FieldText(std::string_view text, const CsvField& field, std::string& scratch);

}  // namespace vmd::records
