// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/vmd220ctl.h"

#include <cstdio>
#include <exception>
#include <sstream>

#include "cli/command_output.h"
#include "cli/device_commands.h"
#include "cli/exit_codes.h"
#include "cli/hex_input.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/reply_stream.h"
#include "records/record_writer.h"
#include "records/report_records.h"
#include "records/text_escape.h"

#ifndef VMD_PROJECT_VERSION
#error "VMD_PROJECT_VERSION must be defined by the build"
#endif

namespace vmd::cli {
namespace {

// The reports as replies, written as they are decoded: arguments (which join into reports up to
// a "," or ";"), and standard input for "-", read line by line, with blank lines and "#" comments
// skipped. Output already written stays when a later report is bad.
int Decode(const Options& options, const Environment& env, std::ostream& out, std::ostream& err) {
  // Per-record flushing is off because decoding only buffers. `done` flushes once at the end.
  records::RecordWriter writer =
      WriterFor(options, out, records::Schema::Reports, /*flushEach=*/false);
  ReplyStream replies(writer);
  // Flushes and checks the output. An output failure code wins over the command's own code, so a
  // decode that succeeded into a failed stream still returns the output error.
  const auto done = [&](int code) {
    out.flush();
    const int written = CheckOutput(out, err, env);
    return written != kExitOk ? written : code;
  };
  // Consecutive non-"-" arguments are collected and parsed as one run, so a report may span
  // several arguments. The run is parsed when a "-" comes or after the last argument.
  std::vector<HexSource> arguments;
  int argument = 0;
  // Counts across all argument runs, so report names stay unique ("report 1", "report 2", ...)
  // even when a "-" separates the runs.
  std::size_t argumentReports = 0;
  // The arguments gathered so far, as one run of text.
  const auto takeArguments = [&]() -> std::optional<std::string> {
    if (arguments.empty()) return std::nullopt;
    const HexReports parsed = ParseHexReports(arguments);
    // The run is cleared before its result is checked, so each argument is parsed only once.
    arguments.clear();
    if (!parsed.error.empty()) return parsed.error;
    for (const Report& report : parsed.reports) {
      if (auto why = replies.Take(report, "report " + std::to_string(++argumentReports)))
        return why;
    }
    return std::nullopt;
  };
  for (const std::string& arg : options.hex) {
    ++argument;
    if (arg != "-") {
      arguments.push_back({arg, "argument " + std::to_string(argument), false});
      continue;
    }
    // Arguments given before a "-" are decoded first, so the output follows the command-line
    // order.
    if (auto why = takeArguments()) return done(Fail(err, {kExitBadInput, *why}));
    if (env.in == nullptr) return Fail(err, {kExitUsage, "no standard input to read"});
    std::string line;
    std::size_t number = 0;
    for (LineRead read; (read = ReadLine(*env.in, line)) != LineRead::End;) {
      const std::string where = "line " + std::to_string(++number);
      // A line that is too long ends the whole decode; nothing after it is read.
      if (read == LineRead::TooLong) {
        return done(
            Fail(err, {kExitBadInput, where + " is longer than " +
                                          std::to_string(kMaxDecodeLineLength) + " characters"}));
      }
      const HexSource source{std::string(WithoutComment(line)), where, true};
      // Each line is parsed on its own with a length limit, so a report cannot continue onto the
      // next line.
      const HexReports parsed = ParseHexReports({&source, 1}, kMaxDecodeLineLength);
      if (!parsed.error.empty()) return done(Fail(err, {kExitBadInput, parsed.error}));
      for (std::size_t i = 0; i < parsed.reports.size(); ++i) {
        const std::string name =
            parsed.reports.size() == 1 ? where : where + ", report " + std::to_string(i + 1);
        if (auto why = replies.Take(parsed.reports[i], name))
          return done(Fail(err, {kExitBadInput, *why}));
      }
      // Once the stream has failed, for example a closed pipe, reading stops. The exit code then
      // comes from CheckOutput in `done`.
      if (!out) return done(kExitOk);  // nobody reads any more
    }
    // After the loop ends, bad() tells a read failure apart from a normal end of input.
    if (env.in->bad()) return done(Fail(err, {kExitIo, "cannot read the standard input"}));
  }
  if (auto why = takeArguments()) return done(Fail(err, {kExitBadInput, *why}));
  // Zero decoded reports is an error, even when all the input was blank lines or comments.
  if (replies.Decoded() == 0) return done(Fail(err, {kExitBadInput, "no bytes to decode"}));
  return done(kExitOk);
}

int RunCommand(const Options& options, const Environment& env, std::ostream& out, std::ostream& err,
               OutputFile* file) {
  switch (options.command) {
    case Command::Help:
      out << UsageText();
      out.flush();
      return CheckOutput(out, err, env);
    case Command::Version:
      out << VersionText() << '\n';
      out.flush();
      return CheckOutput(out, err, env);
    case Command::Decode:
      return Decode(options, env, out, err);
    default:
      return RunDeviceCommand(options, env, out, err, file);
  }
}

}  // namespace

// The build must define VMD_PROJECT_VERSION (see the #error above); it is appended after the
// program name.
std::string VersionText() { return std::string("vmd220ctl ") + VMD_PROJECT_VERSION; }

int Run(std::span<const std::string> args, const Environment& env, std::ostream& out,
        std::ostream& err) {
  try {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.options) {
      // The parse error may quote the user's argument text, so its control characters are escaped
      // before they reach the terminal.
      err << "vmd220ctl: " << records::EscapeControls(parsed.error)
          << "\nTry 'vmd220ctl --help'.\n";
      return kExitUsage;
    }
    // Options is copied so that `appending` can be set from the opened file before any command
    // sees it.
    Options options = *parsed.options;
    OutputFile file;
    if (options.output) {
      if (auto why = file.Open(*options.output)) return Fail(err, {kExitIo, *why});
      options.appending = file.HeldOutput();
    }
    std::ostream& target = options.output ? file.Stream() : out;
    // A command gets the OutputFile only when --output was given; otherwise it gets null and
    // writes to `out`.
    return RunCommand(options, env, target, err, options.output ? &file : nullptr);
  } catch (const std::exception& e) {
    return Fail(err, {kExitInternal, std::string("internal error: ") + e.what()});
  } catch (...) {
    return Fail(err, {kExitInternal, "internal error"});
  }
}

}  // namespace vmd::cli
