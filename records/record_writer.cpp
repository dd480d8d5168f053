// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/record_writer.h"

#include <algorithm>

#include "records/report_records.h"
#include "records/text_escape.h"

namespace vmd::records {
namespace {

// Turns output records into one of three stream formats: text blocks, one JSON object per line, or
// CSV rows under the schema's header. JsonValue and CsvValue render each field variant for their
// format. Write picks the format; for CSV it first calls Begin so the header comes before the
// first row, then fills every schema column by key, taking columns missing from a status row from
// the info values Carry kept. first_, headerWritten_ and carried_ last across calls, so a writer
// moved to another or appended stream needs NewStream or ContinueStream first.
std::string JsonValue(const FieldValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(const Number& n) const { return n.text; }
    std::string operator()(const std::string& s) const { return JsonString(s); }
    std::string operator()(const DeviceText& s) const { return JsonString(s.text); }
  };
  return std::visit(Visitor{}, value);
}

// An absent value becomes an empty cell. Plain strings and DeviceText both go through CsvString,
// with its second argument false and true respectively.
std::string CsvValue(const FieldValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(const Number& n) const { return n.text; }
    std::string operator()(const std::string& s) const { return CsvString(s, false); }
    std::string operator()(const DeviceText& s) const { return CsvString(s.text, true); }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace

void RecordWriter::Begin() {
  // Does nothing for text and JSON, and nothing once a header is out, so Write can call it before
  // every CSV row without repeating the header.
  if (format_ != Format::Csv || headerWritten_) return;
  const auto& columns = SchemaColumns(schema_);
  for (std::size_t i = 0; i < columns.size(); ++i) out_ << (i ? "," : "") << columns[i];
  out_ << "\r\n";
  headerWritten_ = true;
}

void RecordWriter::Carry(const OutputRecord& info) {
  // Replaces rather than merges the earlier carried values. Only the keys CarriedInfoKeys names
  // are kept, so the limits are not carried; status rows hold their own.
  carried_.clear();
  const std::vector<std::string>& keys = CarriedInfoKeys();
  for (const Field& field : info.fields) {
    if (std::find(keys.begin(), keys.end(), field.key) != keys.end())
      carried_.emplace_back(field.key, field.value);
  }
}

void RecordWriter::Write(const OutputRecord& record) {
  switch (format_) {
    case Format::Text:
      // Every block after the first gets a leading newline; since record texts end in LF, this
      // leaves one empty line between blocks.
      if (!first_) out_ << '\n';
      out_ << record.text;
      break;
    case Format::Json: {
      out_ << '{';
      bool firstField = true;
      for (const Field& field : record.fields) {
        out_ << (firstField ? "" : ",") << JsonString(field.key) << ':' << JsonValue(field.value);
        firstField = false;
      }
      out_ << "}\n";
      break;
    }
    case Format::Csv: {
      Begin();
      const auto find = [&record](std::string_view key) -> const FieldValue* {
        for (const Field& field : record.fields)
          if (field.key == key) return &field.value;
        return nullptr;
      };
      const FieldValue* kind = find("kind");
      // Only a kind field equal to the string info marks an info row; such a row is written and
      // also remembered for the rows after it.
      const bool info = kind != nullptr && *kind == FieldValue{std::string("info")};
      if (info) Carry(record);
      const auto& columns = SchemaColumns(schema_);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const FieldValue* value = find(columns[i]);
        // A column missing from the record falls back to a carried info value, but never on an
        // info row, which writes only what it holds itself.
        if (value == nullptr && !info) {
          for (const auto& [key, carried] : carried_)
            if (key == columns[i]) value = &carried;
        }
        out_ << (i ? "," : "") << (value != nullptr ? CsvValue(*value) : std::string());
      }
      out_ << "\r\n";
      break;
    }
  }
  if (flushEach_) out_.flush();
  first_ = false;
}

}  // namespace vmd::records
