// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How vmd220ctl ends a command: with a message and its exit code, or with the exit code for output
// that could not be written.

#include <ostream>
#include <string>

#include "cli/options.h"
#include "cli/vmd220ctl.h"
#include "records/record_writer.h"

namespace vmd::cli {

// Why a command could not go on: its exit code and a message (maybe a hint line after).
struct Failure {
  int exitCode;
  std::string message;
};

// Says `failure` on `err`; returns its exit code.
int Fail(std::ostream& err, const Failure& failure);

// Output that could not be written ends the command with kExitIo: quietly when nobody reads it
// any more (a closed pipe, as in "vmd220ctl watch | head"), with a message otherwise (a full disk).
int CheckOutput(std::ostream& out, std::ostream& err, const Environment& env);

// A writer of `options.format` to `out`; one that goes on with the CSV table of a file appended to.
records::RecordWriter WriterFor(const Options& options, std::ostream& out, records::Schema schema,
                                bool flushEach = true);

}  // namespace vmd::cli
