// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/recording_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "records/text_escape.h"

namespace vmd::records {
namespace {

// The columns a row is read from, by their place in the schema.
struct Columns {
  // Reads recordings in the reports schema back, piece by piece as bytes arrive. Feed keeps the
  // bytes of an unfinished row in pending_, and Read scans whole rows with ScanCsvRow. The first
  // row goes to Header, which either accepts it as the schema's header or refuses the whole text
  // with a sentence from WhatItIs. Each later row goes to Row, which checks the field count and
  // kind, parses the raw numbers, and calls the sink, or goes to Skip with the line and a reason.
  // line_, texts_, limits_ and identified_ carry state from row to row.
  std::size_t kind, time, linkEvent, linkDetail;
  std::size_t path, connectionText, deviceVersion, hardwareVersion, infoText;
  std::size_t inputs, outputs, switches, reserved;
  std::size_t supplyVoltage, temperature, potentiometer, analogInput;
  std::size_t currentLimit, currentAct, pwmLimit, pwmAct, driverState, errorCode;
  std::size_t supplyMax, temperatureMax, pwmMax, currentMax;
};

// Looks up each needed column's index once, on the first call, and keeps it in the static. The
// indices hold for any accepted header, because Header requires the schema's names as its first
// columns in order.
const Columns& ColumnsOfSchema() {
  static const Columns columns = [] {
    const std::vector<std::string>& names = SchemaColumns(Schema::Reports);
    const auto at = [&names](std::string_view name) {
      return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    return Columns{at("kind"),
                   at("time"),
                   at("linkEvent"),
                   at("linkDetail"),
                   at("path"),
                   at("connectionText"),
                   at("deviceVersion"),
                   at("hardwareVersion"),
                   at("infoText"),
                   at("inputs"),
                   at("outputs"),
                   at("switches"),
                   at("reserved"),
                   at("supplyVoltage_mV"),
                   at("temperature_C"),
                   at("potentiometer"),
                   at("analogInput_mV"),
                   at("currentLimit_mA"),
                   at("currentAct_mA"),
                   at("pwmLimit"),
                   at("pwmAct"),
                   at("driverState"),
                   at("errorCode"),
                   at("supplyMax_mV"),
                   at("temperatureMax_C"),
                   at("pwmMax"),
                   at("currentMax_mA")};
  }();
  return columns;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr const char* kHeaderHint =
    " A recording starts with the header row that vmd220ctl watch --format csv and Record\u2026 in "
    "VMD220 Trends write: kind,time,linkEvent,\u2026";

// At most `limit` bytes of `text` for a message, made harmless, cut between characters.
std::string Shown(std::string_view text, std::size_t limit = 60) {
  // Escaping comes first, so the limit applies to the text as it will be shown.
  std::string shown = EscapeControls(text);
  if (shown.size() <= limit) return shown;
  // The cut moves back over UTF-8 continuation bytes so no character is split: a limit that lands
  // on the second byte of a two-byte character cuts before its first byte.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0U) == 0x80U) --cut;
  return shown.substr(0, cut) + "\u2026";
}

// Where `text` stops being UTF-8 text without controls (tab, CR and LF aside); npos if never.
std::size_t FirstBinaryByte(std::string_view text) {
  // Walks whole UTF-8 sequences. A lead byte fixes the sequence length, each following byte must
  // be a continuation byte, and any other lead byte counts as binary.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') return i;
      ++i;
      continue;
    }
    std::size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                         : byte >= 0xE0 && byte <= 0xEF ? 3
                         : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                        : 0;
    if (length == 0) return i;
    // A sequence cut off by the end counts as text when fewer than four bytes remain, because
    // Header passes only the first 4096 bytes, which may end inside a character.
    if (i + length > text.size()) return text.size() - i < 4 ? std::string_view::npos : i;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0U) != 0x80U) return i;
    i += length;
  }
  return std::string_view::npos;
}

// Joins at most `count` names starting at `from` and adds an ellipsis when more follow. For
// example, 8 names with from 2 and count 5 give names 2 to 6, then the ellipsis.
std::string Joined(const std::vector<std::string>& names, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < names.size() && i < from + count; ++i)
    out += (i == from ? "" : ", ") + names[i];
  if (names.size() > from + count) out += ", \u2026";
  return out;
}

// What the first row is, when it is no header of the schema.
std::string WhatItIs(std::string_view firstLine, const std::vector<std::string>& fields) {
  // The checks run from the most to the least specific: an empty line, JSON, a list of saved
  // events, the devices schema, human text output, another version of this schema, any other CSV,
  // and then anything at all. The first that matches gives the sentence.
  const std::vector<std::string>& schema = SchemaColumns(Schema::Reports);
  const std::string_view trimmed =
      firstLine.substr(std::min(firstLine.find_first_not_of(" \t"), firstLine.size()));
  if (trimmed.empty() || trimmed == "\r")
    return std::string("The file's first line is empty.") + kHeaderHint;
  if (trimmed.front() == '{' || trimmed.front() == '[')
    return "The file holds JSON records, as vmd220ctl writes them with --format json. VMD220 "
           "Trends opens recordings in CSV: vmd220ctl watch --format csv.";
  if (fields == std::vector<std::string>{"time", "kind", "errorCode", "event"})
    return "The file is a list of events saved by VMD220 Trends (Save events), not a recording "
           "of the driver's reports.";
  if (fields == SchemaColumns(Schema::Devices))
    return "The file is a list of HID devices (vmd220ctl list --format csv), not a recording.";
  for (const std::string_view start : {"Time ", "Path ", "Switches ", "Connection "}) {
    if (trimmed.starts_with(start))
      return "The file holds vmd220ctl's text output, which is for people. VMD220 Trends opens "
             "recordings in CSV: vmd220ctl watch --format csv.";
  }
  std::size_t known = 0;
  for (const std::string& field : fields)
    known += std::find(schema.begin(), schema.end(), field) != schema.end() ? 1U : 0U;
  // A header counts as another version of the schema when it starts with kind or shares at least
  // ten names with it, in any order.
  if ((!fields.empty() && fields.front() == "kind") || known >= 10) {
    std::string why =
        "The file's header is of another version of the recording format than this VMD220 "
        "Trends reads (schema 1): ";
    const std::size_t common = std::min(fields.size(), schema.size());
    std::size_t differ = 0;
    while (differ < common && fields[differ] == schema[differ]) ++differ;
    if (differ == common) {
      why += "it lacks the columns " + Joined(schema, fields.size(), 5) + ".";
    } else {
      why += "column " + std::to_string(differ + 1) + " is '" + Shown(fields[differ]) +
             "' where schema 1 has '" + schema[differ] + "'.";
    }
    return why;
  }
  // A row with two or more fields shows up to four of them, each cut to 24 bytes. A single field
  // is shown as the first line instead.
  if (fields.size() >= 2) {
    std::vector<std::string> shown;
    for (const std::string& field : fields) shown.push_back(Shown(field, 24));
    return "The file is a CSV file, but not a recording: its first row (" + Joined(shown, 0, 4) +
           ") is not the header of one." + kHeaderHint;
  }
  return "The file is not a recording: its first line ('" + Shown(firstLine) +
         "') is not the header row of one." + kHeaderHint;
}

// The version texts of an identification are numbers, such as 1.01; anything else is dropped.
std::string VersionOrEmpty(std::string_view text) {
  // Keeps at most 12 characters made of an optional leading minus, digits and at most one point,
  // with at least one digit. So 1.01 and 2 stay, while 1.0.1 and v1 become empty.
  if (text.empty() || text.size() > 12) return {};
  std::size_t i = text[0] == '-' ? 1 : 0;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return {};
    }
  }
  return digits ? std::string(text) : std::string();
}

}  // namespace

// The separators have fixed places, and at least 20 characters are required, so text[19] is either
// the final Z or the point that starts a fraction.
bool ParseUtcTime(std::string_view text, std::int64_t& unixMs) {
  // YYYY-MM-DDTHH:MM:SS[.fraction]Z
  if (text.size() < 20 || text.back() != 'Z') return false;
  // Reads `count` decimal digits at `at` and fails on any other character. The length checks keep
  // every index in range.
  const auto digits = [&text](std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!digits(0, 4, year) || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
      !digits(8, 2, day) || text[10] != 'T' || !digits(11, 2, hour) || text[13] != ':' ||
      !digits(14, 2, minute) || text[16] != ':' || !digits(17, 2, second))
    return false;
  int millis = 0;
  const std::size_t fractionEnd = text.size() - 1;
  if (fractionEnd > 19) {
    // places counts the digits between the point and the Z, and they are scaled to milliseconds.
    // .5 gives 5 times 100, which is 500 ms. .1234 gives 1234 divided by 10, which is 123 ms, so
    // extra digits are cut, not rounded.
    const std::size_t places = fractionEnd - 20;
    if (text[19] != '.' || places == 0 || places > 9) return false;
    int fraction = 0;
    if (!digits(20, places, fraction)) return false;
    for (std::size_t p = places; p < 3; ++p) fraction *= 10;
    for (std::size_t p = 3; p < places; ++p) fraction /= 10;
    millis = fraction;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // year_month_day::ok rejects days the month lacks, such as day 31 of month 4. The time parts are
  // checked by hand, so second 60 is refused.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return false;
  // sys_days counts days from the Unix epoch, so the sum is milliseconds since the epoch, and
  // earlier dates come out negative.
  const std::int64_t days = sys_days{date}.time_since_epoch().count();
  unixMs = ((days * 24 + hour) * 60 + minute) * 60'000LL + second * 1000LL + millis;
  return true;
}

RecordingReader::RecordingReader(RecordingSink& sink) : sink_(sink) {}

// Once the text is refused, input is ignored. With nothing pending, the new piece is read in place
// and only its unread tail is copied. Otherwise the piece is appended to pending_, read from
// there, and the used bytes are erased from the front.
void RecordingReader::Feed(std::string_view text, bool final) {
  if (state_ == State::Refused) return;
  if (pending_.empty()) {
    const std::size_t used = Read(text, final);
    pending_.assign(text.substr(used));
  } else {
    pending_.append(text);
    const std::size_t used = Read(pending_, final);
    pending_.erase(0, used);
  }
  if (final) pending_.clear();
  // Still waiting for a header after the final piece means no row was read at all, so the text is
  // refused as empty.
  if (final && state_ == State::Header) {
    state_ = State::Refused;
    refusal_ = std::string("The file is empty (0 bytes).") + kHeaderHint;
  }
}

// Returns how many bytes of `text` were used; Feed keeps the rest for the next call. After an
// optional byte order mark, rows are scanned one at a time. The first goes to Header, and later
// ones go to Skip or Row.
std::size_t RecordingReader::Read(std::string_view text, bool final) {
  std::size_t at = 0;
  if (atStart_) {
    // A start shorter than the mark that matches its beginning is held back unused, until more
    // text or the final call shows whether the whole mark is there.
    if (text.size() < kByteOrderMark.size() && !final && kByteOrderMark.starts_with(text))
      return 0;  // a byte order mark may be coming
    if (text.starts_with(kByteOrderMark)) at = kByteOrderMark.size();
    // Empty pieces leave atStart_ set, so the mark is still looked for in the first piece that has
    // bytes.
    if (!text.empty()) atStart_ = false;
  }
  while (at < text.size() && state_ != State::Refused) {
    const std::string_view rest = text.substr(at);
    // Drops bytes up to the next LF of a broken line. If no LF has come yet, the whole piece is
    // used and skipping continues into the next one.
    if (skippingLine_) {
      const std::size_t end = rest.find('\n');
      if (end == std::string_view::npos) return text.size();
      skippingLine_ = false;
      ++line_;
      at += end + 1;
      continue;
    }
    ScanCsvRow(rest, final, row_);
    // A partial row is left unused, so Feed keeps it and scans it again from its start when more
    // bytes arrive.
    if (row_.end == RowEnd::NeedMore) break;
    const std::string_view rowText = rest.substr(0, row_.length);
    if (state_ == State::Header) {
      Header(rowText);
    } else if (row_.end == RowEnd::Broken) {
      Skip(line_,
           row_.fault == RowFault::TooLong ? "longer than 64 KiB"
           : row_.fault == RowFault::QuoteNotClosed
               ? "a quote that is not closed within " + std::to_string(kMaxRowLines) + " lines"
               : std::string("cut off: the file ends inside a quoted text"));
    } else if (row_.lines > 1 && row_.fields.size() != columns_) {
      // A quote out of place joined lines into no row: only the first of them is lost.
      Skip(line_, std::to_string(row_.fields.size()) + " fields where the header has " +
                      std::to_string(columns_) + " (a quote out of place)");
      // Cutting the length back to the first line end makes the loop resume after that line, and
      // lines = 1 keeps the line count right. The following lines are then scanned as rows of
      // their own.
      row_.length = rowText.find('\n') + 1;
      row_.lines = 1;
    } else {
      Row(rowText);
    }
    // A complete row advances line_ by the lines it spans, so a row quoted across 3 lines adds 3.
    // A broken row adds 1 only if its line ended.
    line_ += row_.end == RowEnd::Complete ? row_.lines : (row_.lineEnded ? 1 : 0);
    at += row_.length;
    // A broken line that has not ended yet is dropped as far as it goes.
    if (row_.end == RowEnd::Broken && !row_.lineEnded && !final) skippingLine_ = true;
  }
  // After a refusal all bytes count as used, so nothing is kept.
  return state_ == State::Refused ? text.size() : at;
}

// An unfinished row exists only in the Rows state, and only when the pending bytes hold more than
// line ends. line_ is already the line that row starts on.
std::optional<std::uint64_t> RecordingReader::UnfinishedLine() const {
  if (state_ != State::Rows || pending_.find_first_not_of("\r\n") == std::string::npos)
    return std::nullopt;
  return line_;
}

// Every outcome except a matching header refuses the text, so the state becomes Refused first and
// turns to Rows only at the end. Binary data is looked for in the first 4096 bytes of the row and
// reported by byte value and offset, such as 0x00 at offset 3.
void RecordingReader::Header(std::string_view text) {
  const std::string_view firstLine = text.substr(0, text.find('\n'));
  const std::size_t binary =
      FirstBinaryByte(text.substr(0, std::min<std::size_t>(text.size(), 4096)));
  state_ = State::Refused;
  if (binary != std::string_view::npos) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(text[binary])));
    refusal_ = std::string("The file holds binary data (a byte ") + byte + " at offset " +
               std::to_string(binary) + "), not the text of a recording.";
    return;
  }
  if (row_.end == RowEnd::Broken) {
    refusal_ = std::string(row_.fault == RowFault::TooLong
                               ? "The file's first line is longer than 64 KiB: it is not the "
                                 "header of a recording."
                               : "The file's first line opens a quote that is not closed: it is "
                                 "not the header of a recording.") +
               kHeaderHint;
    return;
  }
  std::vector<std::string> fields;
  for (const CsvField& field : row_.fields) fields.emplace_back(FieldText(text, field, scratch_));
  const std::vector<std::string>& schema = SchemaColumns(Schema::Reports);
  // The header must start with every schema column, in order. More columns may follow; the schema
  // has 65 columns, so a 68-field header gives 3 extra columns.
  if (fields.size() < schema.size() || !std::equal(schema.begin(), schema.end(), fields.begin())) {
    refusal_ = WhatItIs(firstLine, fields);
    return;
  }
  state_ = State::Rows;
  // Every later row must have exactly this many fields, extra columns included.
  columns_ = fields.size();
  extraColumns_ = fields.size() - schema.size();
}

// Every skip is counted, but only the first kKeptSkips reasons are kept, so a long bad file does
// not grow the list without bound.
void RecordingReader::Skip(std::uint64_t line, std::string why) {
  ++skipped_;
  if (firstSkipped_.size() < kKeptSkips) firstSkipped_.push_back({line, std::move(why)});
}

// Reads a field of the current row_; `text` must be that row's own text, since the fields hold
// positions within it.
std::string_view RecordingReader::Field(std::string_view text, std::size_t column) {
  return FieldText(text, row_.fields[column], scratch_);
}

// The whole field must parse as a base-10 integer within [min, max]; an empty field, a leading
// plus, spaces or a fraction fail. For example, 300 in inputs (0 to 255) fails, and rowWhy_ names
// the column, the text and the range for Skip.
bool RecordingReader::Number(std::string_view text, std::size_t column, std::int64_t min,
                             std::int64_t max, std::int64_t& value) {
  const std::string_view field = Field(text, column);
  const char* end = field.data() + field.size();
  const auto [next, error] = std::from_chars(field.data(), end, value);
  if (error == std::errc() && next == end && value >= min && value <= max) return true;
  rowWhy_ = SchemaColumns(Schema::Reports)[column] + " '" + Shown(field, 24) +
            "' is not a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  return false;
}

void RecordingReader::Row(std::string_view text) {
  const Columns& c = ColumnsOfSchema();
  const std::uint64_t line = line_;
  // A blank line holds no row.
  if (row_.fields.size() == 1 && row_.fields[0].begin == row_.fields[0].end &&
      !row_.fields[0].quoted)
    return;
  // A wrong field count is skipped before any field is read, which keeps every column index below
  // in range. A short row whose line never ended is one the file ends inside.
  if (row_.fields.size() != columns_) {
    if (!row_.lineEnded && row_.fields.size() < columns_) {
      Skip(line, "cut off: the file ends inside it");
    } else {
      Skip(line, std::to_string(row_.fields.size()) + " fields where the header has " +
                     std::to_string(columns_) + (row_.strayQuote ? " (a quote out of place)" : ""));
    }
    return;
  }
  const std::string_view kind = Field(text, c.kind);
  // A repeated header, recognized by its kind and time fields, goes to the sink rather than being
  // skipped.
  if (kind == "kind" && Field(text, c.time) == "time") {
    sink_.NewHeader(line);
    return;
  }
  // Fills `limits` only if all four full scales parse; the first one that fails leaves its reason
  // in rowWhy_.
  const auto limitsOf = [&](TDriverLimits& limits) {
    std::int64_t supply = 0;
    std::int64_t temperature = 0;
    std::int64_t pwm = 0;
    std::int64_t current = 0;
    if (!Number(text, c.supplyMax, 0, UINT32_MAX, supply) ||
        !Number(text, c.temperatureMax, 0, UINT16_MAX, temperature) ||
        !Number(text, c.pwmMax, 0, UINT16_MAX, pwm) ||
        !Number(text, c.currentMax, 0, UINT16_MAX, current))
      return false;
    limits.supplyMax = static_cast<std::uint32_t>(supply);
    limits.temperatureMax = static_cast<std::uint16_t>(temperature);
    limits.pwmMax = static_cast<std::uint16_t>(pwm);
    limits.currentMax = static_cast<std::uint16_t>(current);
    return true;
  };
  // The identification texts of this row, compared with the last ones without copying them.
  const auto sameTexts = [&] {
    const std::string_view path = Field(text, c.path);
    // An absent stored path compares as empty. This matches identify, which stores no path when
    // the field is empty.
    if ((texts_.path ? std::string_view(*texts_.path) : std::string_view()) != path) return false;
    return texts_.connectionText == Field(text, c.connectionText) &&
           texts_.deviceVersion == VersionOrEmpty(Field(text, c.deviceVersion)) &&
           texts_.hardwareVersion == VersionOrEmpty(Field(text, c.hardwareVersion)) &&
           texts_.infoText == Field(text, c.infoText);
  };
  // Replaces the stored texts and limits, then reports them to the sink. Versions pass through
  // VersionOrEmpty here and in sameTexts alike, so a dropped version never counts as a change.
  const auto identify = [&](const TDriverLimits& limits) {
    InfoTexts texts;
    const std::string_view path = Field(text, c.path);
    if (!path.empty()) texts.path = std::string(path);
    texts.connectionText = std::string(Field(text, c.connectionText));
    texts.deviceVersion = VersionOrEmpty(Field(text, c.deviceVersion));
    texts.hardwareVersion = VersionOrEmpty(Field(text, c.hardwareVersion));
    texts.infoText = std::string(Field(text, c.infoText));
    texts_ = std::move(texts);
    limits_ = limits;
    identified_ = true;
    sink_.Identification(texts_, limits_);
  };
  const auto timeOf = [&](std::int64_t& unixMs) {
    const std::string_view time = Field(text, c.time);
    if (ParseUtcTime(time, unixMs)) return true;
    rowWhy_ = time.empty() ? std::string("no time")
                           : "time '" + Shown(time, 32) +
                                 "' is not a UTC time such as 2026-12-12T15:11:42.123Z";
    return false;
  };

  // A status row needs its time, fourteen raw values and the four limits; && stops at the first
  // failure, whose reason Skip then takes. Each range matches the width of the type the value is
  // cast to, so the casts below lose nothing.
  if (kind == "status") {
    TDriverStatus s;
    TDriverLimits limits;
    std::int64_t unixMs = 0;
    std::array<std::int64_t, 14> v{};
    const bool read = timeOf(unixMs) && Number(text, c.inputs, 0, UINT8_MAX, v[0]) &&
                      Number(text, c.outputs, 0, UINT8_MAX, v[1]) &&
                      Number(text, c.switches, 0, UINT8_MAX, v[2]) &&
                      Number(text, c.reserved, 0, UINT8_MAX, v[3]) &&
                      Number(text, c.supplyVoltage, 0, UINT32_MAX, v[4]) &&
                      Number(text, c.temperature, 0, UINT16_MAX, v[5]) &&
                      Number(text, c.potentiometer, 0, UINT16_MAX, v[6]) &&
                      Number(text, c.analogInput, 0, UINT16_MAX, v[7]) &&
                      Number(text, c.currentLimit, INT32_MIN, INT32_MAX, v[8]) &&
                      Number(text, c.currentAct, INT32_MIN, INT32_MAX, v[9]) &&
                      Number(text, c.pwmLimit, INT16_MIN, INT16_MAX, v[10]) &&
                      Number(text, c.pwmAct, INT16_MIN, INT16_MAX, v[11]) &&
                      Number(text, c.driverState, 0, UINT8_MAX, v[12]) &&
                      Number(text, c.errorCode, 0, UINT8_MAX, v[13]) && limitsOf(limits);
    if (!read) return Skip(line, std::move(rowWhy_));
    s.inputs = static_cast<std::uint8_t>(v[0]);
    s.outputs = static_cast<std::uint8_t>(v[1]);
    s.switches = static_cast<std::uint8_t>(v[2]);
    s.reserved = static_cast<std::uint8_t>(v[3]);
    s.supplyVoltage = static_cast<std::uint32_t>(v[4]);
    s.temperature = static_cast<std::uint16_t>(v[5]);
    s.potentiometer = static_cast<std::uint16_t>(v[6]);
    s.analogInput = static_cast<std::uint16_t>(v[7]);
    s.currentLimit = static_cast<std::int32_t>(v[8]);
    s.currentAct = static_cast<std::int32_t>(v[9]);
    s.pwmLimit = static_cast<std::int16_t>(v[10]);
    s.pwmAct = static_cast<std::int16_t>(v[11]);
    s.driverState = static_cast<std::uint8_t>(v[12]);
    s.errorCode = static_cast<std::uint8_t>(v[13]);
    // An Identification goes to the sink before the status only if none has been sent yet, or if
    // the limits or texts differ from the last ones. A run of unchanged status rows therefore
    // sends it once.
    if (!identified_ || !(limits == limits_) || !sameTexts()) identify(limits);
    ++rows_;
    sink_.Status(unixMs, s);
  } else if (kind == "info") {
    TDriverLimits limits;
    if (!limitsOf(limits)) return Skip(line, std::move(rowWhy_));
    identify(limits);
    ++rows_;
  } else if (kind == "link") {
    std::int64_t unixMs = 0;
    if (!timeOf(unixMs)) return Skip(line, std::move(rowWhy_));
    const std::string_view event = Field(text, c.linkEvent);
    // Only the exact words lost and back are accepted; the detail field is passed on as it stands.
    if (event != "lost" && event != "back")
      return Skip(line, "link event '" + Shown(event, 24) + "' is neither lost nor back");
    const LinkEvent linkEvent = event == "lost" ? LinkEvent::Lost : LinkEvent::Back;
    ++rows_;
    sink_.Link(unixMs, linkEvent, std::string(Field(text, c.linkDetail)));
  } else if (kind.empty() && row_.fields.size() > 1 &&
             text.find_first_not_of(",\r\n") == std::string_view::npos) {
    Skip(line, "an empty row");
  } else {
    Skip(line, "kind '" + Shown(kind, 24) + "' is none of status, info and link");
  }
}

}  // namespace vmd::records
