// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes records (output_record.h) in one of the three formats, with the schema's header for CSV.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "records/output_record.h"

namespace vmd::records {

// Writes records in one format: text blocks apart by an empty line; JSON one object a line; CSV
// (RFC 4180, UTF-8, lines ending in CR LF) with one header row before the first row.
class RecordWriter {
 public:
  // `flushEach`: every record leaves at once (watching); else the stream buffers (decoding).
  RecordWriter(std::ostream& out, Format format, Schema schema, bool flushEach = true)
      : out_(out), format_(format), schema_(schema), flushEach_(flushEach) {}
  // CSV: writes the header if nothing was written yet (for a stream that may have no rows).
  void Begin();
  void Write(const OutputRecord& record);
  // CSV: the info record whose texts and versions the status rows after it carry, when it is not
  // written itself (watch, status); writing an info record does the same.
  void Carry(const OutputRecord& info);
  // CSV: the output continues a stream whose header is already there (a file appended to).
  void ContinueStream() { headerWritten_ = true; }
  // The output goes on in another stream (a log file opened afresh): CSV writes its header again
  // unless that stream holds output already.
  void NewStream(bool holdsOutput) {
    first_ = true;
    headerWritten_ = holdsOutput;
  }

 private:
  std::ostream& out_;
  Format format_;
  Schema schema_;
  bool flushEach_;
  bool first_ = true;
  bool headerWritten_ = false;
  std::vector<std::pair<std::string, FieldValue>> carried_;  // info values for later status rows
};

}  // namespace vmd::records
