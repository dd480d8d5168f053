// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vmd220ctl watch --metrics: the driver's metrics (records/driver_metrics.h) written to their file
// every --metrics-interval, and at once when the driver comes or goes. A file that cannot be
// written (a full disk, a directory gone) is said once on standard error and tried again every
// interval; when it is written again, that is said too. Main thread; needs a running event loop.

#include <QTimer>

#include <optional>
#include <ostream>
#include <string>

#include "cli/options.h"
#include "cli/replaced_file.h"
#include "link/driver_session.h"
#include "records/driver_metrics.h"

namespace vmd::cli {

class MetricsExport {
 public:
  // `options.metrics` names the file.
  MetricsExport(const Options& options, std::ostream& err);

  // Writes the file for the first time and starts the interval. The reason when it cannot be
  // written: then the watch does not start.
  std::optional<std::string> Start();

  void Attached(const std::string& serial) { metrics_.Attached(serial); }
  void Identified(const Identification& id);
  void Status(const TDriverStatus& status) { metrics_.Status(status); }
  void Down(LinkFault fault);
  // The watch ends; `interrupted` (asked to stop, as when the service stops): nothing more is
  // known of the driver, and the last file says so.
  void Finish(bool interrupted);

  // The file's name as given, for messages.
  const std::string& Name() const { return name_; }

 private:
  void Write();

  std::string name_;
  int intervalMs_;
  std::ostream& err_;
  ReplacedFile file_;
  records::DriverMetrics metrics_;
  QTimer timer_;
  bool failing_ = false;  // the last write failed, and that was said
};

}  // namespace vmd::cli
