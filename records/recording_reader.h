// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a recording back: the CSV of the reports schema (docs/vmd220ctl.1, "OUTPUT SCHEMA") that
// `vmd220ctl watch --format csv` and VMD220 Trends' Record… write. The text comes in pieces as it
// is read (a file in blocks, or one followed as it grows); each whole row becomes a record handed
// to a RecordingSink, or is skipped with its line number and why. A first row that is no header
// of the schema refuses the whole text, saying what it is instead. Of a status row only the raw
// columns are read: the values, bytes and full scales as the driver sent them, not the texts and
// bars made of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/driver_protocol.h"
#include "records/csv_rows.h"
#include "records/report_records.h"

namespace vmd::records {

class RecordingSink {
 public:
  virtual ~RecordingSink() = default;
  // An info row, or texts and full scales carried by a status row that differ from the last ones.
  virtual void Identification(const InfoTexts& texts, const TDriverLimits& limits) = 0;
  // A status row: its time (milliseconds since 1970, UTC) and the report.
  virtual void Status(std::int64_t unixMs, const TDriverStatus& status) = 0;
  virtual void Link(std::int64_t unixMs, LinkEvent event, const std::string& detail) = 0;
  // The header again, at `line`: the rows after it were appended by another run, or the files
  // were joined.
  virtual void NewHeader(std::uint64_t line) = 0;
};

struct SkippedRow {
  std::uint64_t line = 0;  // 1 for the header
  std::string why;
};

class RecordingReader {
 public:
  static constexpr std::size_t kKeptSkips = 10;

  explicit RecordingReader(RecordingSink& sink);

  // Reads the rows of `text` that are whole and keeps the rest for the next call. `final`: the
  // text ends here, so that a last row without a line end counts and one cut off is skipped.
  void Feed(std::string_view text, bool final = false);

  bool HeaderRead() const { return state_ == State::Rows; }
  // Once the first row is no header of the schema: why (a sentence about "the file"), and
  // nothing more is read.
  bool Refused() const { return state_ == State::Refused; }
  const std::string& Refusal() const { return refusal_; }

  std::uint64_t Rows() const { return rows_; }  // read as records
  std::uint64_t SkippedRows() const { return skipped_; }
  const std::vector<SkippedRow>& FirstSkipped() const { return firstSkipped_; }
  // Columns after the schema's own in the header, from a later version: not read.
  std::size_t ExtraColumns() const { return extraColumns_; }
  // The bytes kept for the next call: the start of a row that is not whole yet.
  std::size_t Pending() const { return pending_.size(); }
  // The line of that row: one cut off, or still being written.
  std::optional<std::uint64_t> UnfinishedLine() const;

 private:
  enum class State { Header, Rows, Refused };

  std::size_t Read(std::string_view text, bool final);
  void Header(std::string_view text);
  void Row(std::string_view text);
  void Skip(std::uint64_t line, std::string why);
  std::string_view Field(std::string_view text, std::size_t column);
  bool Number(std::string_view text, std::size_t column, std::int64_t min, std::int64_t max,
              std::int64_t& value);

  RecordingSink& sink_;
  State state_ = State::Header;
  std::string refusal_;
  std::string pending_;
  bool atStart_ = true;        // nothing read yet: a byte order mark may come
  bool skippingLine_ = false;  // dropping the rest of a broken line that goes on
  std::uint64_t line_ = 1;     // of the next row
  std::uint64_t rows_ = 0;
  std::uint64_t skipped_ = 0;
  std::vector<SkippedRow> firstSkipped_;
  std::size_t columns_ = 0;
  std::size_t extraColumns_ = 0;
  std::string rowWhy_;  // why the row being read is skipped
  CsvRow row_;
  std::string scratch_;
  InfoTexts texts_;  // of the last identification
  TDriverLimits limits_{};
  bool identified_ = false;
};

// "2026-12-12T15:11:42.123Z" (the fraction optional, up to nine digits) as milliseconds since
// 1970; false for anything else.
bool ParseUtcTime(std::string_view text, std::int64_t& unixMs);

}  // namespace vmd::records
