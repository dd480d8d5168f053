// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/window/recording_info.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace vmd::trends {
namespace {

// Builds the rich-text summary of a recording: file name, drivers, time span, number of reports,
// gaps, whether the file is being followed, and the file's notes in red. GapCount keeps its
// position in counted, so calls made as a History grows look only at the reports added since the
// last call. RecordingInfoText reads a GapCount the caller has brought up to date and does not
// count gaps itself.
QString LocalTime(std::int64_t unixMs, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(unixMs).toLocalTime().toString(format);
}

}  // namespace

void GapCount::CountOn(const History& reports) {
  // The first report follows no other: a gap before it is none.
  for (counted = std::max<std::size_t>(counted, 1); counted < reports.Size(); ++counted) {
    if (!reports.GapBefore(counted)) continue;
    ++gaps;
    // The gap's length is the time between the reports on either side of it. For example, reports
    // at 1000 and 6000 ms make a gap of 5000.
    longestMs = std::max(longestMs, reports.TimeAt(counted) - reports.TimeAt(counted - 1));
  }
}

QString RecordingInfoText(const RecordingFile& file, const GapCount& gaps, bool following) {
  const ReportStore& store = file.Store();
  const History& reports = store.Reports();
  QStringList parts;
  parts << QStringLiteral("<b>%1</b>")
               .arg(QFileInfo(QString::fromStdU16String(file.Path().u16string()))
                        .fileName()
                        .toHtmlEscaped());
  // The drivers that identified themselves, each named once.
  QStringList drivers;
  // Drivers are told apart by their connection text, with whitespace simplified; empty texts are
  // skipped.
  for (const Identity& identity : store.Identities()) {
    const QString name = QString::fromStdString(identity.texts.connectionText).simplified();
    if (!name.isEmpty() && !drivers.contains(name)) drivers << name;
  }
  // With several drivers, the last one is named and the others are counted. For example, three
  // distinct drivers give "C (and 2 more driver(s))" when C is the last.
  if (!drivers.isEmpty())
    parts << (drivers.size() == 1
                  ? drivers.front()
                  : drivers.back() +
                        QStringLiteral(" (and %1 more driver(s))").arg(drivers.size() - 1))
                 .toHtmlEscaped();
  if (reports.Size() == 0) {
    parts << QStringLiteral("no report");
  } else {
    // Reports carry session times, so the store's start time turns them into absolute times.
    const std::int64_t first = store.StartUnixMs() + reports.TimeAt(0);
    const std::int64_t last = store.StartUnixMs() + reports.TimeAt(reports.Size() - 1);
    // When both ends fall on the same local day, the end shows only its clock time.
    const bool oneDay =
        LocalTime(first, QStringLiteral("yyyyMMdd")) == LocalTime(last, QStringLiteral("yyyyMMdd"));
    parts << QStringLiteral("%1 to %2 (%3)")
                 .arg(LocalTime(first, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                      LocalTime(last, oneDay ? QStringLiteral("HH:mm:ss")
                                             : QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                      QString::fromStdString(DurationText(last - first)));
    parts << QStringLiteral("%1 report(s)").arg(reports.Size());
    parts << (gaps.gaps == 0 ? QStringLiteral("no gap")
                             : QStringLiteral("%1 gap(s), the longest %2")
                                   .arg(gaps.gaps)
                                   .arg(QString::fromStdString(DurationText(gaps.longestMs))));
  }
  if (following) parts << QStringLiteral("following the file as it grows");
  // The parts are joined with a middle dot.
  QString text = parts.join(QStringLiteral(" \u00b7 "));
  const std::string notes = file.Notes();
  // The notes go on their own line, HTML-escaped like the other texts taken from the file.
  if (!notes.empty())
    text += QStringLiteral("<br><span style=\"color: rgb(170,0,0)\">%1</span>")
                .arg(QString::fromStdString(notes).toHtmlEscaped());
  return text;
}

}  // namespace vmd::trends
