// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the reader of recordings, as a file read in blocks or followed as it
// grows: the first byte chooses the size of the pieces, the rest is the file. Checks that the
// records, the rows skipped and the refusal do not depend on how the text was cut into pieces
// (the whole text at once reads the same), that every row is either read or skipped, that the
// line numbers of the rows skipped grow, and that the messages stay one line of UTF-8 text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "records/recording_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Well-formed UTF-8 without control characters other than tab.
bool IsOneLineOfText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\t') || lead == 0x7F) return false;
      ++i;
      continue;
    }
    const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Every call of the reader, written down to compare two readings.
class Log : public vmd::records::RecordingSink {
 public:
  std::string calls;
  std::int64_t statuses = 0;

  void Identification(const vmd::records::InfoTexts& texts,
                      const vmd::TDriverLimits& limits) override {
    calls += "I" + texts.path.value_or("-") + "|" + texts.connectionText + "|" +
             texts.deviceVersion + "|" + texts.hardwareVersion + "|" + texts.infoText + "|" +
             std::to_string(limits.supplyMax) + "," + std::to_string(limits.currentMax) + "\n";
  }
  void Status(std::int64_t unixMs, const vmd::TDriverStatus& status) override {
    ++statuses;
    calls += "S" + std::to_string(unixMs) + "," + std::to_string(status.supplyVoltage) + "," +
             std::to_string(status.currentAct) + "," + std::to_string(status.errorCode) + "," +
             std::to_string(status.driverState) + "\n";
  }
  void Link(std::int64_t unixMs, vmd::records::LinkEvent event,
            const std::string& detail) override {
    calls += "L" + std::to_string(unixMs) +
             (event == vmd::records::LinkEvent::Lost ? "lost" : "back") + detail + "\n";
  }
  void NewHeader(std::uint64_t line) override { calls += "H" + std::to_string(line) + "\n"; }
};

struct Reading {
  Log log;
  vmd::records::RecordingReader reader{log};
};

void CheckReader(const vmd::records::RecordingReader& reader, std::uint64_t lines) {
  Check(reader.FirstSkipped().size() <= vmd::records::RecordingReader::kKeptSkips);
  Check(reader.FirstSkipped().size() ==
        std::min<std::uint64_t>(reader.SkippedRows(), vmd::records::RecordingReader::kKeptSkips));
  std::uint64_t last = 0;
  for (const vmd::records::SkippedRow& skipped : reader.FirstSkipped()) {
    Check(skipped.line > last);
    Check(skipped.line <= lines);
    Check(!skipped.why.empty() && IsOneLineOfText(skipped.why));
    last = skipped.line;
  }
  // The header, then every row read or skipped; blank lines count as neither.
  Check(reader.Rows() + reader.SkippedRows() <= lines);
  if (reader.Refused()) {
    Check(!reader.Refusal().empty() && IsOneLineOfText(reader.Refusal()));
    Check(reader.Rows() == 0);
    Check(!reader.HeaderRead());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{bytes[0]} + 1;
  const std::string_view text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n') +
                                                std::count(text.begin(), text.end(), '\r') + 1);

  Reading whole;
  whole.reader.Feed(text, true);
  CheckReader(whole.reader, lines);
  Check(whole.reader.Pending() == 0);
  Check(whole.log.statuses <= static_cast<std::int64_t>(whole.reader.Rows()));

  Reading pieces;
  for (std::size_t at = 0; at < text.size(); at += piece)
    pieces.reader.Feed(text.substr(at, std::min(piece, text.size() - at)));
  pieces.reader.Feed({}, true);
  CheckReader(pieces.reader, lines);

  Check(pieces.log.calls == whole.log.calls);
  Check(pieces.reader.Rows() == whole.reader.Rows());
  Check(pieces.reader.SkippedRows() == whole.reader.SkippedRows());
  Check(pieces.reader.Refused() == whole.reader.Refused());
  Check(pieces.reader.Refusal() == whole.reader.Refusal());
  Check(pieces.reader.ExtraColumns() == whole.reader.ExtraColumns());
  Check(pieces.reader.FirstSkipped().size() == whole.reader.FirstSkipped().size());
  for (std::size_t i = 0; i < whole.reader.FirstSkipped().size(); ++i) {
    Check(pieces.reader.FirstSkipped()[i].line == whole.reader.FirstSkipped()[i].line);
    Check(pieces.reader.FirstSkipped()[i].why == whole.reader.FirstSkipped()[i].why);
  }
  return 0;
}
