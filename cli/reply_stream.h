// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vmd220ctl decode's reading and decoding, one report at a time, so that standard input of any
// length is decoded in constant memory: a bounded line reader, and the replies turned into records
// as they come (an info reply gives the full scales for the status replies after it).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>

#include "records/record_writer.h"
#include "records/report_records.h"

namespace vmd::cli {

// Characters a line of standard input may hold (a report of 64 bytes takes about 200).
inline constexpr std::size_t kMaxDecodeLineLength = std::size_t{1} << 20;

enum class LineRead { Line, TooLong, End };

// Reads the next line (without its end) into `line`. TooLong when it holds more than `limit`
// characters: `line` then keeps the first `limit`, and the rest of the line is skipped.
LineRead ReadLine(std::istream& in, std::string& line, std::size_t limit = kMaxDecodeLineLength);

// A line of standard input as decode reads it: without a comment ("#" to the end of the line).
std::string_view WithoutComment(std::string_view line);

class ReplyStream {
 public:
  explicit ReplyStream(records::RecordWriter& writer) : writer_(writer) {}

  // Decodes one report (report ID first) and writes its record. Otherwise returns why it is no
  // reply, naming it `name`.
  std::optional<std::string> Take(std::span<const std::uint8_t> report, const std::string& name);
  std::size_t Decoded() const { return decoded_; }

 private:
  records::RecordWriter& writer_;
  records::StatusRecords records_;
  TDriverLimits limits_{};
  std::size_t decoded_ = 0;
};

}  // namespace vmd::cli
