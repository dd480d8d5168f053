// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/reply_stream.h"

#include <cstdio>

namespace vmd::cli {

// Reads through the stream buffer one character at a time, so memory stays bounded by `limit`
// whatever the input holds.
LineRead ReadLine(std::istream& in, std::string& line, std::size_t limit) {
  line.clear();
  std::streambuf* const buffer = in.rdbuf();
  // With no buffer, the stream is marked bad and the call reports End, as at the end of input.
  if (buffer == nullptr) {
    in.setstate(std::ios::badbit);
    return LineRead::End;
  }
  bool any = false;
  bool tooLong = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // A last line with no final newline still counts as a Line. End comes only when nothing at
      // all was read, so an empty stream gives End, while a bare "\n" gives an empty Line.
      return any ? (tooLong ? LineRead::TooLong : LineRead::Line) : LineRead::End;
    }
    any = true;
    if (c == '\n') return tooLong ? LineRead::TooLong : LineRead::Line;
    // Once `line` holds `limit` characters, the rest are consumed and dropped, so the next call
    // starts at the following line. With limit 3, "abcde\n" gives "abc" and TooLong.
    if (line.size() < limit) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
}

std::string_view WithoutComment(std::string_view line) {
  const std::size_t hash = line.find('#');
  return hash == std::string_view::npos ? line : line.substr(0, hash);
}

std::optional<std::string> ReplyStream::Take(std::span<const std::uint8_t> report,
                                             const std::string& name) {
  // The report ID and the command byte are both needed before data[0] can be read.
  if (report.size() < 2) return name + " has no data byte after the report ID";
  const std::span<const std::uint8_t> data = report.subspan(1);
  const std::string size = std::to_string(report.size());
  if (data[0] == CMD_GET_INFO) {
    const auto reply = DecodeInfoReply(data);
    if (!reply) {
      return name + ": an info reply has at least " + std::to_string(kInfoReplyDataBytes + 1) +
             " bytes with the report ID, this one " + size;
    }
    writer_.Write(records::InfoRecord(reply->info, reply->limits, std::nullopt));
    // Limits from the latest info reply are kept and used for every status reply after it. Before
    // any info reply arrives, limits_ holds its value-initialized state.
    limits_ = reply->limits;
  } else if (data[0] == CMD_GET_STATUS) {
    const auto status = DecodeStatusReply(data);
    if (!status) {
      return name + ": a status reply has at least " + std::to_string(kStatusReplyDataBytes + 1) +
             " bytes with the report ID, this one " + size;
    }
    writer_.Write(records_.Record(*status, limits_, std::nullopt));
  } else {
    char code[8];
    // The 8-byte buffer fits "0x", two hex digits and the terminating NUL.
    std::snprintf(code, sizeof code, "0x%02X", unsigned{data[0]});
    return name + ": its first data byte " + code +
           " is neither an info reply (0x0A) nor a status reply (0x0B)";
  }
  // decoded_ counts only reports that produced a record; every failure has returned before this
  // point.
  ++decoded_;
  return std::nullopt;
}

}  // namespace vmd::cli
