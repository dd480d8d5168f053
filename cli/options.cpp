// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <charconv>
#include <map>
#include <set>
#include <string_view>

namespace vmd::cli {
namespace {

// For each option: whether it takes a value, and which commands accept it.
struct OptionRule {
  bool takesValue = false;
  std::set<Command> commands;  // the commands the option applies to
};

// The commands that pick a driver, and so accept the device-selection and time-out options.
const std::set<Command> kDeviceCommands{Command::Info, Command::Status, Command::Watch};
const std::set<Command> kDataCommands{Command::List, Command::Info, Command::Status, Command::Watch,
                                      Command::Decode};

// The map is built once, on the first call; its string_view keys point at string literals, so they
// stay valid for the whole program. ParseCommandLine stores these keys in `given`.
const std::map<std::string_view, OptionRule>& KnownOptions() {
  static const std::map<std::string_view, OptionRule> options{
      {"--path", {true, kDeviceCommands}},
      {"--index", {true, kDeviceCommands}},
      {"--serial", {true, kDeviceCommands}},
      {"--timeout", {true, kDeviceCommands}},
      {"--interval", {true, {Command::Watch}}},
      {"--count", {true, {Command::Watch}}},
      {"--reconnect", {false, {Command::Watch}}},
      {"--format", {true, kDataCommands}},
      {"--output", {true, kDataCommands}},
      {"--metrics", {true, {Command::Watch}}},
      {"--metrics-interval", {true, {Command::Watch}}},
  };
  return options;
}

// "help" is the only way to reach Command::Help by name; Command::Version has no name and comes
// only from -V or --version.
const std::map<std::string_view, Command>& CommandNames() {
  static const std::map<std::string_view, Command> names{
      {"list", Command::List},   {"info", Command::Info},     {"status", Command::Status},
      {"watch", Command::Watch}, {"decode", Command::Decode}, {"help", Command::Help},
  };
  return names;
}

// A whole decimal number in [min, max], digits only.
std::optional<std::int64_t> NumberIn(std::string_view text, std::int64_t min, std::int64_t max) {
  // from_chars accepts a leading minus sign for a signed type, so this first-digit check is what
  // refuses "-5". It also refuses "+5" and a leading space.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond int64 makes from_chars return result_out_of_range, and trailing text such as
  // "10ms" leaves end short of the text's end; both are refused.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // The range is inclusive: with min 100, "99" is refused and "100" is accepted.
  if (value < min || value > max) return std::nullopt;
  return value;
}

// Gives empty options together with the message. Every usage error leaves the parser through this
// helper.
ParsedCommandLine Error(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

// Works in two passes. The loop collects the command, positional words and raw option values. The
// second pass then checks that each option applies to the command and converts its value.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args) {
  std::optional<Command> command;
  std::vector<std::string> positional;
  std::map<std::string_view, std::string> given;  // option name -> value
  bool help = false;
  bool version = false;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a word, so "decode -" passes it on as a positional argument. After
    // "--", every argument is a word even when it starts with "-". The first word must be a
    // command name, so "-" given before any command is an unknown command.
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      if (!command) {
        const auto found = CommandNames().find(arg);
        if (found == CommandNames().end()) return Error("unknown command '" + arg + "'");
        command = found->second;
      } else {
        positional.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help and version are only noted here. They win later, after the whole line has parsed.
    if (arg == "-h" || arg == "--help") {
      help = true;
      continue;
    }
    if (arg == "-V" || arg == "--version") {
      version = true;
      continue;
    }
    // The argument is split at the first '=', so a value may itself contain '='. Without an '=',
    // npos makes substr take the whole argument as the name.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const auto rule = KnownOptions().find(name);
    if (rule == KnownOptions().end()) return Error("unknown option '" + name + "'");
    std::string value;
    if (!rule->second.takesValue) {
      if (equals != std::string::npos) return Error("option " + name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else {
      // The next argument is taken as the value even when it starts with "-". For example, "--path
      // --serial" sets the path to "--serial".
      if (i + 1 >= args.size()) return Error("option " + name + " needs a value");
      value = args[++i];
    }
    // emplace fails when the name is already a key, so "--count 5 --count=6" is an error. The key
    // stored is the map's static view, because `name` is destroyed at the end of this iteration.
    if (!given.emplace(rule->first, value).second) return Error("option " + name + " given twice");
  }

  Options options;
  // Help is decided before a missing command and before any option check. For example, "--help
  // watch --format=xml" shows help. An unknown option, though, has already failed in the loop.
  if (help || command == Command::Help) {
    options.command = Command::Help;
    return {options, {}};
  }
  if (version) {
    options.command = Command::Version;
    return {options, {}};
  }
  if (!command) return Error("no command given");
  options.command = *command;

  // `given` is a std::map, so options are checked in the sorted order of their names, not in the
  // order they were typed. When several options are wrong, the first in that order is the one
  // reported.
  for (const auto& [name, value] : given) {
    const OptionRule& rule = KnownOptions().at(name);
    // An option is refused for a command it does not apply to, even when its value is valid.
    if (!rule.commands.contains(options.command)) {
      return Error("option " + std::string(name) + " does not apply to this command");
    }
    if (name == "--path") {
      if (value.empty()) return Error("--path needs a device path");
      options.path = value;
    } else if (name == "--serial") {
      if (value.empty()) return Error("--serial needs a serial number");
      options.serial = value;
    } else if (name == "--reconnect") {
      options.reconnect = true;
    } else if (name == "--output") {
      if (value.empty()) return Error("--output needs a file name");
      options.output = value;
    } else if (name == "--metrics") {
      if (value.empty()) return Error("--metrics needs a file name");
      options.metrics = value;
    } else if (name == "--metrics-interval") {
      const auto number = NumberIn(value, 100, 86400000);
      if (!number) {
        return Error("--metrics-interval takes milliseconds from 100 to 86400000, not '" + value +
                     "'");
      }
      // The range check keeps the number within int, so the cast keeps it exactly.
      options.metricsIntervalMs = static_cast<int>(*number);
    } else if (name == "--index") {
      const auto number = NumberIn(value, 0, 9999);
      if (!number) return Error("--index takes a number from 0 to 9999, not '" + value + "'");
      options.index = static_cast<int>(*number);
    } else if (name == "--timeout") {
      const auto number = NumberIn(value, 1, 600000);
      if (!number)
        return Error("--timeout takes milliseconds from 1 to 600000, not '" + value + "'");
      options.timeoutMs = static_cast<int>(*number);
    } else if (name == "--interval") {
      const auto number = NumberIn(value, 1, 86400000);
      if (!number) {
        return Error("--interval takes milliseconds from 1 to 86400000, not '" + value + "'");
      }
      options.intervalMs = static_cast<int>(*number);
    } else if (name == "--count") {
      // count stays int64: its upper bound of 10^12 does not fit in an int.
      const auto number = NumberIn(value, 1, 1'000'000'000'000);
      if (!number) return Error("--count takes a number from 1 to 10^12, not '" + value + "'");
      options.count = *number;
    } else if (name == "--format") {
      if (value == "text") {
        options.format = records::Format::Text;
      } else if (value == "json") {
        options.format = records::Format::Json;
      } else if (value == "csv") {
        options.format = records::Format::Csv;
      } else {
        return Error("--format takes text, json or csv, not '" + value + "'");
      }
    }
  }
  // Counts how many of the three selectors were given; any two of them together is an error.
  if ((options.path ? 1 : 0) + (options.index ? 1 : 0) + (options.serial ? 1 : 0) > 1)
    return Error("--path, --index and --serial exclude each other");
  // The check looks at `given` instead of metricsIntervalMs, because a default of 5000 cannot be
  // told apart from an explicit 5000.
  if (given.contains("--metrics-interval") && !options.metrics)
    return Error("--metrics-interval needs --metrics");

  // Only decode takes positional words, and it needs at least one. For every other command, the
  // first stray word is reported.
  if (options.command == Command::Decode) {
    if (positional.empty()) return Error("decode needs hex bytes, or - for standard input");
    options.hex = std::move(positional);
  } else if (!positional.empty()) {
    return Error("unexpected argument '" + positional.front() + "'");
  }
  return {options, {}};
}

std::string UsageText() {
  return R"(Usage: vmd220ctl [OPTIONS] COMMAND [ARGS]
Watches a VMD220 motor driver over USB HID. It sends the driver nothing but the
requests for its identification and its status.

Commands:
  list             every HID device: name, VID, PID, path, driver or not, read-write access
  info             the driver's versions, info text and full-scale limits
  status           one status report, with the monitor's panel texts and bar positions
  watch            status reports one after another, for logging
  decode HEX...    decode reply bytes (report ID first) without a device; "," separates
                   reports, "-" reads them from standard input, one report a line
  help             this text

Options:
  --path PATH      use the driver at this HID device path (see list)
  --index N        use the N-th driver in list order, from 0 (see list)
  --serial SERIAL  use the driver with this USB serial number (see list); it stays the same
                   when the driver is plugged in again
  --timeout MS     wait at most MS milliseconds for each reply (default 1000)
  --interval MS    watch: milliseconds from one status request to the next (default 1000)
  --count N        watch: stop after N reports (default: until interrupted)
  --reconnect      watch: go on across unplugging and missed replies, waiting for the
                   driver; each gap is marked in the output (kind "link")
  --output FILE    append the output to FILE, each record written out at once; SIGHUP
                   opens it afresh (after logrotate moved it away)
  --metrics FILE   watch: keep FILE replaced with the driver's metrics in the Prometheus
                   text format, for node_exporter's textfile collector
  --metrics-interval MS
                   watch: milliseconds from one metrics file to the next (default 5000);
                   the file is also written at once when the driver comes or goes
  --format FORMAT  text, json (one object a line) or csv (header row first); default text
  -h, --help       show this text
  -V, --version    show the version

Exit codes:
  0 success, 1 internal error, 2 usage error, 3 no driver found, 4 no permission to open
  the driver, 5 the driver vanished, 6 no reply within the time-out, 7 bad decode input,
  8 a request or the output could not be written, 130 interrupted.
)";
}

}  // namespace vmd::cli
