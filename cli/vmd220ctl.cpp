// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/vmd220ctl.h"

#include <QDeadlineTimer>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/driver_link.h"
#include "cli/exit_codes.h"
#include "cli/hex_input.h"
#include "cli/options.h"
#include "cli/reply_stream.h"
#include "records/record_writer.h"
#include "records/report_records.h"
#include "records/text_escape.h"

#ifndef VMD_PROJECT_VERSION
#error "VMD_PROJECT_VERSION must be defined by the build"
#endif

namespace vmd::cli {
namespace {

int Fail(std::ostream& err, const Failure& failure) {
  err << "vmd220ctl: " << failure.message << '\n';
  return failure.exitCode;
}

// Output that could not be written ends the command with kExitIo: quietly when nobody reads it
// any more (a closed pipe, as in "vmd220ctl watch | head"), with a message otherwise (a full disk).
int CheckOutput(std::ostream& out, std::ostream& err, const Environment& env) {
  if (out) return kExitOk;
  if (env.outputClosed && env.outputClosed()) return kExitIo;
  return Fail(err, {kExitIo, "cannot write the output"});
}

// A writer of `options.format` to `out`; one that goes on with the CSV table of a file appended to.
records::RecordWriter WriterFor(const Options& options, std::ostream& out, records::Schema schema,
                                bool flushEach = true) {
  records::RecordWriter writer(out, options.format, schema, flushEach);
  if (options.appending) writer.ContinueStream();
  return writer;
}

int List(const Options& options, const Environment& env, DriverLink& link, std::ostream& out,
         std::ostream& err) {
  const std::vector<records::DeviceListing> devices = link.Listing();
  if (options.format == records::Format::Text) {
    out << records::ListingTable(devices);
  } else {
    records::RecordWriter writer = WriterFor(options, out, records::Schema::Devices);
    writer.Begin();
    for (const records::DeviceListing& device : devices)
      writer.Write(records::ListingRecord(device));
  }
  out.flush();
  return CheckOutput(out, err, env);
}

int Info(const Options& options, const Environment& env, DriverLink& link, std::ostream& out,
         std::ostream& err) {
  auto reply = link.RequestInfo(options.timeoutMs);
  if (const auto* failure = std::get_if<Failure>(&reply)) return Fail(err, *failure);
  const auto& info = std::get<InfoReply>(reply);
  records::RecordWriter writer = WriterFor(options, out, records::Schema::Reports);
  writer.Write(records::InfoRecord(info.info, info.limits, link.Path()));
  return CheckOutput(out, err, env);
}

int Status(const Options& options, const Environment& env, DriverLink& link, std::ostream& out,
           std::ostream& err) {
  // Like the monitor: the info reply first, for the full scales of the bars.
  auto info = link.RequestInfo(options.timeoutMs);
  if (const auto* failure = std::get_if<Failure>(&info)) return Fail(err, *failure);
  auto status = link.RequestStatus(options.timeoutMs);
  if (const auto* failure = std::get_if<Failure>(&status)) return Fail(err, *failure);
  const InfoReply& identified = std::get<InfoReply>(info);
  records::StatusRecords records;
  records::RecordWriter writer = WriterFor(options, out, records::Schema::Reports);
  writer.Carry(records::InfoRecord(identified.info, identified.limits, link.Path()));
  writer.Write(records.Record(std::get<TDriverStatus>(status), identified.limits, std::nullopt));
  return CheckOutput(out, err, env);
}

// How often a watch that goes on across gaps (--reconnect) looks for its driver again, besides
// every device change.
constexpr int kReconnectPollMs = 500;

DriverLink::Choice ChoiceOf(const Options& options) {
  return {options.path, options.index, options.serial};
}

int Watch(const Options& options, const Environment& env, DriverLink& link, std::ostream& out,
          std::ostream& err) {
  const auto stopped = [&] { return env.interrupted && env.interrupted(); };
  const auto now = [&]() -> std::string { return env.clock ? env.clock() : std::string(); };
  records::StatusRecords records;
  records::RecordWriter writer = WriterFor(options, out, records::Schema::Reports);
  TDriverLimits limits;
  // Identifies the attached driver: the status rows after it carry its texts and versions.
  const auto identify = [&]() -> std::optional<Failure> {
    auto info = link.RequestInfo(options.timeoutMs);
    if (const auto* failure = std::get_if<Failure>(&info)) return *failure;
    const InfoReply& identified = std::get<InfoReply>(info);
    limits = identified.limits;
    writer.Carry(records::InfoRecord(identified.info, limits, link.Path()));
    return std::nullopt;
  };
  // --reconnect: waits until the chosen driver is there, attached and identified; false when
  // interrupted meanwhile (or when the output cannot be written, with `code` set). A wait that
  // begins without a gap marked (at the start) marks one with its first failure, so that a log
  // tells from the start why it holds no rows: a driver missing, or one that does not answer.
  const auto reconnect = [&](bool marked, int& code) {
    for (bool first = true;; first = false) {
      if (stopped()) return false;
      std::ostringstream notes;  // which of several drivers: said at the start only
      std::optional<Failure> failure =
          link.Attach(ChoiceOf(options), first && !marked ? err : notes);
      if (!failure) failure = identify();
      if (!failure) {
        if (marked) writer.Write(records::LinkRecord(records::LinkEvent::Back, now(), link.Path()));
        return true;
      }
      if (!marked) {
        writer.Write(records::LinkRecord(records::LinkEvent::Lost, now(), failure->message));
        marked = true;
        if ((code = CheckOutput(out, err, env)) != kExitOk) return false;
      }
      link.Detach();
      link.Pause(QDeadlineTimer(kReconnectPollMs));
    }
  };
  // --reconnect: marks the gap and waits for the driver; without it the failure ends the watch.
  const auto gap = [&](const Failure& failure) -> std::optional<int> {
    if (stopped()) return kExitOk;
    if (!options.reconnect) return Fail(err, failure);
    writer.Write(records::LinkRecord(records::LinkEvent::Lost, now(), failure.message));
    if (const int code = CheckOutput(out, err, env); code != kExitOk) return code;
    link.Detach();
    int code = kExitOk;
    if (!reconnect(true, code)) return code;
    return std::nullopt;
  };

  if (options.reconnect) {
    int code = kExitOk;
    if (!reconnect(false, code)) return code;
  } else if (const auto failure = identify()) {
    return stopped() ? kExitOk : Fail(err, *failure);
  }
  QDeadlineTimer next(0);
  for (std::int64_t n = 0; !options.count || n < *options.count;) {
    if (const auto failure = link.Pause(next)) {
      if (const auto code = gap(*failure)) return *code;
      continue;
    }
    next = QDeadlineTimer(options.intervalMs);
    auto status = link.RequestStatus(options.timeoutMs);
    if (const auto* failure = std::get_if<Failure>(&status)) {
      if (const auto code = gap(*failure)) return *code;
      continue;
    }
    writer.Write(records.Record(std::get<TDriverStatus>(status), limits, now()));
    if (const int code = CheckOutput(out, err, env); code != kExitOk) return code;
    ++n;
  }
  return kExitOk;
}

// The reports as replies, written as they are decoded: arguments (which join into reports up to
// a "," or ";"), and standard input for "-", read line by line, with blank lines and "#" comments
// skipped. Output already written stays when a later report is bad.
int Decode(const Options& options, const Environment& env, std::ostream& out, std::ostream& err) {
  records::RecordWriter writer =
      WriterFor(options, out, records::Schema::Reports, /*flushEach=*/false);
  ReplyStream replies(writer);
  const auto done = [&](int code) {
    out.flush();
    const int written = CheckOutput(out, err, env);
    return written != kExitOk ? written : code;
  };
  std::vector<HexSource> arguments;
  int argument = 0;
  std::size_t argumentReports = 0;
  // The arguments gathered so far, as one run of text.
  const auto takeArguments = [&]() -> std::optional<std::string> {
    if (arguments.empty()) return std::nullopt;
    const HexReports parsed = ParseHexReports(arguments);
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
    if (auto why = takeArguments()) return done(Fail(err, {kExitBadInput, *why}));
    if (env.in == nullptr) return Fail(err, {kExitUsage, "no standard input to read"});
    std::string line;
    std::size_t number = 0;
    for (LineRead read; (read = ReadLine(*env.in, line)) != LineRead::End;) {
      const std::string where = "line " + std::to_string(++number);
      if (read == LineRead::TooLong) {
        return done(
            Fail(err, {kExitBadInput, where + " is longer than " +
                                          std::to_string(kMaxDecodeLineLength) + " characters"}));
      }
      const HexSource source{std::string(WithoutComment(line)), where, true};
      const HexReports parsed = ParseHexReports({&source, 1}, kMaxDecodeLineLength);
      if (!parsed.error.empty()) return done(Fail(err, {kExitBadInput, parsed.error}));
      for (std::size_t i = 0; i < parsed.reports.size(); ++i) {
        const std::string name =
            parsed.reports.size() == 1 ? where : where + ", report " + std::to_string(i + 1);
        if (auto why = replies.Take(parsed.reports[i], name))
          return done(Fail(err, {kExitBadInput, *why}));
      }
      if (!out) return done(kExitOk);  // nobody reads any more
    }
    if (env.in->bad()) return done(Fail(err, {kExitIo, "cannot read the standard input"}));
  }
  if (auto why = takeArguments()) return done(Fail(err, {kExitBadInput, *why}));
  if (replies.Decoded() == 0) return done(Fail(err, {kExitBadInput, "no bytes to decode"}));
  return done(kExitOk);
}

int RunDeviceCommand(const Options& options, const Environment& env, std::ostream& out,
                     std::ostream& err) {
  if (!env.openHid) return Fail(err, {kExitInternal, "no HID component"});
  const std::unique_ptr<HidController> hid = env.openHid();
  if (!hid) return Fail(err, {kExitInternal, "the HID component cannot be made"});
  DriverLink link(*hid, env.interrupted);
  if (const auto failure = link.WaitForDevices(env.listingTimeoutMs)) return Fail(err, *failure);
  if (options.command == Command::List) return List(options, env, link, out, err);
  // A watch that goes on across gaps also waits for the driver at its start.
  if (!(options.command == Command::Watch && options.reconnect)) {
    if (const auto failure = link.Attach(ChoiceOf(options), err)) return Fail(err, *failure);
  }
  switch (options.command) {
    case Command::Info:
      return Info(options, env, link, out, err);
    case Command::Status:
      return Status(options, env, link, out, err);
    default:
      return Watch(options, env, link, out, err);
  }
}

int RunCommand(const Options& options, const Environment& env, std::ostream& out,
               std::ostream& err) {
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
      return RunDeviceCommand(options, env, out, err);
  }
}

}  // namespace

namespace {

// A file named on the command line: UTF-8 on Windows (main() takes the arguments in Unicode
// there), the bytes as given elsewhere.
std::filesystem::path PathFromArgument(const std::string& argument) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
#else
  return argument;
#endif
}

}  // namespace

std::string VersionText() { return std::string("vmd220ctl ") + VMD_PROJECT_VERSION; }

int Run(std::span<const std::string> args, const Environment& env, std::ostream& out,
        std::ostream& err) {
  try {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.options) {
      err << "vmd220ctl: " << records::EscapeControls(parsed.error)
          << "\nTry 'vmd220ctl --help'.\n";
      return kExitUsage;
    }
    Options options = *parsed.options;
    std::ofstream file;
    if (options.output) {
      // Appended to, so that a log goes on across runs; its CSV header is there already when
      // the file holds output.
      std::error_code error;
      const std::filesystem::path path = PathFromArgument(*options.output);
      const auto size = std::filesystem::file_size(path, error);
      options.appending = !error && size > 0;
      file.open(path, std::ios::app | std::ios::binary);
      if (!file) {
        return Fail(err, {kExitIo, "cannot open " + records::EscapeControls(*options.output) +
                                       " to append"});
      }
    }
    std::ostream& target = options.output ? file : out;
    return RunCommand(options, env, target, err);
  } catch (const std::exception& e) {
    return Fail(err, {kExitInternal, std::string("internal error: ") + e.what()});
  } catch (...) {
    return Fail(err, {kExitInternal, "internal error"});
  }
}

}  // namespace vmd::cli
