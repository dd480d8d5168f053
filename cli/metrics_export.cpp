// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/metrics_export.h"

#include "cli/file_argument.h"
#include "records/link_texts.h"
#include "records/text_escape.h"

namespace vmd::cli {

// file_ is built from name_, which works because name_ is declared before file_ and members are
// initialized in declaration order; moving file_ above name_ would hand PathFromArgument an
// unconstructed string.
MetricsExport::MetricsExport(const Options& options, std::ostream& err)
    : name_(options.metrics.value_or("")),
      intervalMs_(options.metricsIntervalMs),
      err_(err),
      file_(PathFromArgument(name_)),
      metrics_(options.serial) {
  timer_.setInterval(intervalMs_);
  // The timer itself is the context object, so the connection ends when timer_ is destroyed;
  // timer_ is a member, so the captured this is never used after the object is gone.
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Write(); });
}

std::optional<std::string> MetricsExport::Start() {
  // When the first write fails, the timer is not started and failing_ stays false: the reason goes
  // back to the caller instead of err_.
  if (auto why = file_.Write(metrics_.Text())) return why;
  timer_.start();
  return std::nullopt;
}

void MetricsExport::Identified(const Identification& id) {
  // The file is written at once only when the driver goes from down to up; an identification while
  // already up waits for the next timer tick.
  const bool cameUp = !metrics_.Up();
  metrics_.Identified(id.info, id.limits, id.path);
  if (cameUp) Write();
}

void MetricsExport::Down(LinkFault fault) {
  const bool wentDown = metrics_.Up();
  metrics_.Down(fault);
  if (wentDown) Write();
}

void MetricsExport::Finish(bool interrupted) {
  timer_.stop();
  // The timer is stopped before the final write, so no tick can replace the last file after
  // Finish.
  if (interrupted) metrics_.Stopped();
  Write();
}

void MetricsExport::Write() {
  const std::optional<std::string> why = file_.Write(metrics_.Text());
  // Only a change is reported: the first failure prints a line, later failures stay silent, and
  // the first success after them prints one line. For example, fail, fail, succeed gives two
  // lines.
  if (why && !failing_) {
    err_ << "vmd220ctl: cannot write the metrics file " << records::Quoted(name_) << ": "
         << records::EscapeControls(*why) << "; trying again every " << intervalMs_ << " ms\n";
  } else if (!why && failing_) {
    err_ << "vmd220ctl: the metrics file " << records::Quoted(name_) << " is written again\n";
  }
  err_.flush();
  failing_ = why.has_value();
}

}  // namespace vmd::cli
