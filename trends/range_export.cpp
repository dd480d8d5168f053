// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/range_export.h"

#include "records/record_writer.h"

namespace vmd::trends {

std::uint64_t WriteRecordingCsv(const ReportStore& store, const TimeRange& range,
                                std::ostream& out) {
  records::RecordWriter writer(out, records::Format::Csv, records::Schema::Reports,
                               /*flushEach=*/false);
  records::StatusRecords statusRecords;
  writer.Begin();
  const History& history = store.Reports();
  // Searching for toMs + 1 gives the first report after toMs, so reports at toMs are included.
  const std::size_t first = history.IndexAtOrAfter(range.fromMs);
  const std::size_t end = history.IndexAtOrAfter(range.toMs + 1);
  // Adding this to a history index gives the report number that link rows and identities refer to.
  const std::uint64_t oldest = history.Added() - history.Size();
  const std::vector<LinkRow>& links = store.LinkRows();
  std::size_t link = 0;
  // The link rows in the range, up to (and before) the report numbered `number`.
  const auto linksBefore = [&](std::uint64_t number) {
    // `link` persists between calls, so each link row is considered once; rows with nextReport at
    // or before `number` precede that report, and those outside the range are skipped.
    for (; link < links.size() && links[link].nextReport <= number; ++link) {
      const LinkRow& row = links[link];
      if (row.timeMs < range.fromMs || row.timeMs > range.toMs) continue;
      writer.Write(records::LinkRecord(row.event, store.TimeText(row.timeMs), row.detail));
    }
  };
  const Identity* written = nullptr;
  std::uint64_t rows = 0;
  for (std::size_t i = first; i < end; ++i) {
    const std::uint64_t number = oldest + i;
    linksBefore(number);
    const Identity* identity = store.IdentityOf(number);
    // An info row is written when the identity in force changes, and before the first report that
    // has one.
    if (identity != nullptr && identity != written) {
      writer.Write(records::InfoRecord(identity->texts, identity->limits));
      written = identity;
    }
    const Sample sample = history.At(i);
    writer.Write(statusRecords.Record(sample.status, sample.limits, store.TimeText(sample.timeMs)));
    ++rows;
  }
  // Link rows after the last kept report come at the end.
  linksBefore(history.Added());
  out.flush();
  return rows;
}

}  // namespace vmd::trends
