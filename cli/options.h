// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of vmd220ctl: vmd220ctl [OPTIONS] COMMAND [ARGS], options before or after the
// command, "--name value" or "--name=value", "--" ending the options.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/output_record.h"

namespace vmd::cli {

enum class Command { Help, Version, List, Info, Status, Watch, Decode };
inline constexpr int kDefaultTimeoutMs = 1000;
inline constexpr int kDefaultIntervalMs = 1000;
inline constexpr int kDefaultMetricsIntervalMs = 5000;

struct Options {
  Command command = Command::Help;
  std::optional<std::string> path;    // --path: the driver at this HID path
  std::optional<int> index;           // --index: the n-th driver in list order, from 0
  std::optional<std::string> serial;  // --serial: the driver with this USB serial number
  bool reconnect = false;             // watch --reconnect: go on across gaps in the link
  std::optional<std::string> output;  // --output: append to this file
  bool appending = false;             // set by the program: the --output file holds output already
  int timeoutMs = kDefaultTimeoutMs;
  int intervalMs = kDefaultIntervalMs;
  std::optional<std::int64_t> count;   // watch: reports to print; none for "until interrupted"
  std::optional<std::string> metrics;  // watch --metrics: the Prometheus metrics file to replace
  int metricsIntervalMs = kDefaultMetricsIntervalMs;
  records::Format format = records::Format::Text;
  std::vector<std::string> hex;  // decode: the arguments, "-" for standard input
};

struct ParsedCommandLine {
  std::optional<Options> options;  // empty on a usage error
  std::string error;               // the usage error, one line
};

// `args` without the program name.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

// The text of --help.
std::string UsageText();

}  // namespace vmd::cli
