// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/csv_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vmd::records {
namespace {

// The bytes that end a run of plain field text outside quotes.
constexpr std::array<bool, 256> kSpecial = [] {
  // Only quote, comma and LF stop a plain run; everything else, CR included, is field text.
  std::array<bool, 256> special{};
  special[static_cast<unsigned char>('"')] = true;
  special[static_cast<unsigned char>(',')] = true;
  special[static_cast<unsigned char>('\n')] = true;
  return special;
}();

// Marks the row as broken and measures only its first line, so the caller can skip that one line.
// When no break was seen inside quotes, the whole text, not just the scanned part, is searched for
// one.
void Broken(std::string_view text, std::size_t firstLineEnd, RowFault fault, CsvRow& row) {
  row.end = RowEnd::Broken;
  row.fault = fault;
  if (firstLineEnd == std::string_view::npos) {
    const void* found = std::memchr(text.data(), '\n', text.size());
    firstLineEnd = found == nullptr
                       ? std::string_view::npos
                       : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  }
  row.lineEnded = firstLineEnd != std::string_view::npos;
  row.length = row.lineEnded ? firstLineEnd + 1 : text.size();
  row.lines = 1;
  row.fields.clear();
}

}  // namespace

// The caller may reuse `row` from an earlier call, so every output is reset first; `fields` keeps
// its capacity.
void ScanCsvRow(std::string_view text, bool final, CsvRow& row) {
  row.fields.clear();
  row.fault = RowFault::None;
  row.lines = 1;
  row.strayQuote = false;
  row.lineEnded = false;
  row.length = 0;
  // Past the limit no row is whole: the scan stops there.
  const std::size_t scanEnd = std::min(text.size(), kMaxRowBytes);
  std::size_t firstLineEnd = std::string_view::npos;
  std::size_t fieldStart = 0;
  // Offset of the quote that closed the current quoted field; read only while `quoted` is set.
  std::size_t closingQuote = 0;
  bool quoted = false;
  bool escapes = false;
  bool inQuotes = false;
  // Records a field ending at `end`. Trace for `"ab"\r\n`: fieldStart 0, closingQuote 3, end 5
  // (the CR is not cut for a quoted field); after is 4, the CR there is the last byte, so after
  // becomes 5 == end and no stray quote is flagged.
  const auto push = [&](std::size_t end) {
    CsvField field;
    field.quoted = quoted;
    field.escapes = escapes;
    if (quoted) {
      field.begin = fieldStart + 1;
      field.end = closingQuote;
      // Only the line end may follow the closing quote within the field.
      std::size_t after = closingQuote + 1;
      if (after < end && text[after] == '\r' && after + 1 == end) ++after;
      if (after != end) row.strayQuote = true;
    } else {
      field.begin = fieldStart;
      field.end = end;
    }
    row.fields.push_back(field);
    quoted = escapes = false;
  };
  std::size_t i = 0;
  while (i < scanEnd) {
    if (inQuotes) {
      const char c = text[i];
      if (c == '"') {
        // A doubled quote inside quotes is an escaped quote: both bytes are skipped and the field
        // is marked for FieldText to unescape.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          escapes = true;
          i += 2;
          continue;
        }
        // The quote is the last byte of text that may grow; the next byte could make it a doubled
        // quote, so the scan stops and the row needs more text.
        if (i + 1 >= text.size() && !final) break;  // a doubled quote may follow
        inQuotes = false;
        closingQuote = i++;
        continue;
      }
      if (c == '\n') {
        if (firstLineEnd == std::string_view::npos) firstLineEnd = i;
        if (++row.lines > kMaxRowLines)
          return Broken(text, firstLineEnd, RowFault::QuoteNotClosed, row);
      }
      ++i;
      continue;
    }
    while (i < scanEnd && !kSpecial[static_cast<unsigned char>(text[i])]) ++i;
    if (i >= scanEnd) break;
    const char c = text[i];
    if (c == '"') {
      // A quote opens a quoted field only as its first byte; in `ab"c` or after a closing quote it
      // is kept as text and only flagged.
      if (i == fieldStart && !quoted) {
        inQuotes = quoted = true;
      } else {
        row.strayQuote = true;
      }
      ++i;
    } else if (c == ',') {
      push(i);
      fieldStart = ++i;
    } else {  // the line end
      std::size_t end = i;
      // A CR before the LF belongs to the line end, not to a plain field.
      if (!quoted && end > fieldStart && text[end - 1] == '\r') --end;
      push(end);
      row.end = RowEnd::Complete;
      row.length = i + 1;
      row.lineEnded = true;
      return;
    }
  }
  // The scan hit kMaxRowBytes without finding a whole row.
  if (scanEnd < text.size()) return Broken(text, firstLineEnd, RowFault::TooLong, row);
  // The fields found so far are dropped: they are not yet a row.
  if (!final) {
    row.end = RowEnd::NeedMore;
    row.fields.clear();
    return;
  }
  if (inQuotes) return Broken(text, firstLineEnd, RowFault::EndsInQuote, row);
  // The text ends without a line break, so lineEnded stays false.
  std::size_t end = text.size();
  if (!quoted && end > fieldStart && text[end - 1] == '\r') --end;
  push(end);
  row.end = RowEnd::Complete;
  row.length = text.size();
}

// Unescapes by copying each byte and skipping the second quote of each pair: `a""b` gives `a"b`.
// The view returned into `scratch` holds only until `scratch` is changed.
std::string_view FieldText(std::string_view text, const CsvField& field, std::string& scratch) {
  const std::string_view raw = text.substr(field.begin, field.end - field.begin);
  if (!field.escapes) return raw;
  scratch.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    scratch += raw[i];
    if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
  }
  return scratch;
}

}  // namespace vmd::records
