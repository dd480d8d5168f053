// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-measure-recording: writes a recording of the demo's simulated driver as
// `vmd220ctl watch --format csv` writes it, 25 reports a second without waiting for them, with a
// short circuit of one report in the middle; for measuring how VMD220 Trends opens long ones.
//
//   vmd220-measure-recording --hours H FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "records/record_writer.h"
#include "records/report_records.h"
#include "sim/simulated_driver.h"
#include "trends/event_log.h"

int main(int argc, char** argv) {
  double hours = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hours") == 0 && i + 1 < argc) {
      hours = std::atof(argv[++i]);
    } else {
      path = argv[i];
    }
  }
  if (hours <= 0 || path == nullptr) {
    std::fputs("usage: vmd220-measure-recording --hours H FILE\n", stderr);
    return 2;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "vmd220-measure-recording: cannot write %s\n", path);
    return 1;
  }
  const vmd::sim::SimOptions driver = vmd::sim::DemoDriverOptions(true);
  vmd::records::RecordWriter writer(out, vmd::records::Format::Csv, vmd::records::Schema::Reports);
  vmd::records::StatusRecords records;
  vmd::TDriverInfo info;
  info.infoText = "SIM";
  info.deviceVersion = 1.01f;
  info.hardwareVersion = 1.0f;
  writer.Begin();
  writer.Carry(vmd::records::InfoRecord(info, driver.limits, std::string("/dev/hidraw3")));
  const auto reports = static_cast<std::int64_t>(hours * 3600 * 25);
  const std::int64_t start = 1'797'000'000'000;  // 2026-12-12
  for (std::int64_t i = 0; i < reports; ++i) {
    vmd::TDriverStatus status = vmd::sim::StatusAt(driver, i * 40);
    if (i == reports / 2) {
      status.driverState = 2;
      status.errorCode = 1;
      status.currentAct = driver.limits.currentMax;
    }
    writer.Write(records.Record(status, driver.limits, vmd::trends::IsoTime(start + i * 40)));
  }
  out.flush();
  return out ? 0 : 1;
}
