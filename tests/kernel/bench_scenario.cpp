// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/kernel/bench_scenario.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QThreadPool>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/sim_device.h"

namespace vmd::bench {

// Shared helpers for the bench scenarios. kFixedDriver starts the simulator with the values that
// FixedStatus, kFixedLimits and kFixedPanelTexts expect back. RunCtl starts vmd220ctl as a child
// process, with its output caught in files, and returns a CtlRun. ExpectExit, Lines, Words,
// ListRow, CsvFields and JsonFields then read that run. ExpectFixedStatusFields maps the window's
// control texts through kSchemaKeyOfControl onto the companion's field names. ProcessThreads,
// TextsSince and LongestGaps measure the link under stress, and LongestGaps splits tick gaps into
// those inside and those outside given time windows.
std::string Request(std::uint8_t command, std::size_t length) {
  return sim::HexText(EncodeCommand(command, length));
}

// The --set values are the ones FixedStatus fills in, and --limits carries the same four numbers
// as kFixedLimits. Version 101 is the 1.01 that kConnectedText and ExpectIdentified expect.
const std::vector<std::string> kFixedDriver = {"--scenario",   "fixed",
                                               "--version",    "101",
                                               "--hw-version", "150",
                                               "--info",       "SIM",
                                               "--limits",     "48000,100,1000,5000",
                                               "--set",        "potentiometer=1650",
                                               "--set",        "supplyVoltage=24123",
                                               "--set",        "currentAct=-1500",
                                               "--set",        "driverState=1",
                                               "--set",        "switches=3",
                                               "--set",        "inputs=5"};
const std::string kConnectedText = "Connected to VMD220 ver.: 1.01   SIM";

// The value-initialised braces leave every other field at zero. That is why the panel texts show
// "0 C" for temperature and "0.00 A " for the current limit.
TDriverStatus FixedStatus() {
  TDriverStatus s{};
  s.potentiometer = 1650;
  s.supplyVoltage = 24123;
  s.currentAct = -1500;
  s.driverState = 1;
  s.switches = 3;
  s.inputs = 5;
  return s;
}

// Derived from FixedStatus: potentiometer 1650 gives "50.0 % ", currentAct -1500 mA gives "-1.50 A
// ", and supplyVoltage 24123 mV gives "24 V ". Switches 3 (binary 011) turns SW1 and SW2 ON and
// leaves SW3 OFF. Inputs 5 (binary 101) turns IN1 and IN3 ON. The trailing spaces are part of the
// expected text.
const std::pair<const char*, const char*> kFixedPanelTexts[13] = {
    {"LabVal_PowerSupply", "24 V "},
    {"LabVal_Temperature", "0 C"},
    {"LabVal_Potentiometer", "50.0 % "},
    {"LabVal_CurAct", "-1.50 A "},
    {"LabVal_CurLim", "0.00 A "},
    {"Label_DriverStatus", "Run"},
    {"SW1", "ON"},
    {"SW2", "ON"},
    {"SW3", "OFF"},
    {"IN1", "ON"},
    {"IN2", "OFF"},
    {"IN3", "ON"},
    {"Lab_WorkMode",
     "Speed set by potentiometer (50.0 % )   Current limit set by 0-10V input (0.00 A )"},
};

// A label is looked for before an edit box. A missing control yields a descriptive text, so the
// comparison fails with a readable message instead of dereferencing null.
std::string ControlText(const QWidget& form, const char* name) {
  if (const auto* label = form.findChild<QLabel*>(name)) return label->text().toStdString();
  if (const auto* edit = form.findChild<QLineEdit*>(name)) return edit->text().toStdString();
  return std::string("(no label or edit box ") + name + ")";
}

// Both vectors are taken by value, so the caller's argument lists stay unchanged.
std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::size_t Count(const std::vector<std::string>& reports, const std::string& report) {
  return static_cast<std::size_t>(std::count(reports.begin(), reports.end(), report));
}

void ExpectIdentified(Bench& b, Link& link) {
  auto& c = b.checks;
  c.ExpectEq(link.records.info.infoText, "SIM", "info text");
  c.Expect(link.records.info.deviceVersion == 1.01f, "device version 1.01");
  c.ExpectEq(link.view.hardwareVersion, "-1.06", "hardware version text");
  c.Expect(link.records.limits == kFixedLimits, "limits record");
}

// A file that cannot be opened gives an empty text.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// getline leaves no empty entry after a final newline, but it keeps any '\r' at a line end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Runs of whitespace separate words, so the padded columns of a table come out as single words.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

CtlRun RunCtl(const Settings& settings, const std::vector<std::string>& args, bool asNobody,
              const std::function<void(std::int64_t)>& meanwhile, std::int64_t terminateAtMs) {
  // Each run gets its own numbered .out and .err files under workDir, so consecutive runs do not
  // read each other's output.
  static int serial = 0;
  const std::string base = settings.workDir + "/ctl-" + std::to_string(++serial);
  const std::string outPath = base + ".out", errPath = base + ".err";
  CtlRun run;
  run.command = "vmd220ctl";
  std::vector<std::string> argv = {settings.ctlPath};
  for (const auto& arg : args) {
    run.command += " " + arg;
    argv.push_back(arg);
  }
  // argv is built before fork, so the child only opens, redirects and execs.
  std::vector<char*> cargv;
  for (auto& arg : argv) cargv.push_back(arg.data());
  cargv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit 126 marks a failed redirection, and 127 a failed exec, so neither is mistaken for the
    // program's own exit code.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    // Supplementary groups go first, then the group, then the user. Once the user id is dropped,
    // the groups can no longer be changed.
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  // When fork fails, the run comes back with ended false and exitCode -1.
  if (child < 0) return run;
  int status = 0;
  const std::int64_t started = MonotonicMs();
  bool terminated = false;
  // The lambda is polled until the child is reaped or kCtlTimeoutMs passes. meanwhile sees the
  // elapsed milliseconds on each poll, and SIGTERM is sent at most once.
  run.ended = WaitUntil(
      [&] {
        const std::int64_t ms = MonotonicMs() - started;
        if (meanwhile) meanwhile(ms);
        if (terminateAtMs >= 0 && ms >= terminateAtMs && !terminated) {
          kill(child, SIGTERM);
          terminated = true;
        }
        return waitpid(child, &status, WNOHANG) == child;
      },
      kCtlTimeoutMs);
  run.ms = MonotonicMs() - started;
  // After a time-out the child is killed and reaped, so it does not outlive the check.
  if (!run.ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // exitCode stays -1 when the child ended by a signal or did not end.
  if (run.ended && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = FileText(outPath);
  run.err = FileText(errPath);
  return run;
}

bool ExpectExit(Checks& c, const CtlRun& run, int code) {
  // A nonzero expected code tolerates messages on standard error; a zero code does not.
  const bool ok = run.ended && run.exitCode == code && (code != 0 || run.err.empty());
  std::string what = run.command + ": ";
  what += run.ended ? "exit code " + std::to_string(run.exitCode)
                    : "did not end within " + std::to_string(kCtlTimeoutMs) + " ms";
  what += ", want " + std::to_string(code);
  // With no newline, find gives npos and the whole message is kept.
  if (!run.err.empty()) what += "; it said: " + run.err.substr(0, run.err.find('\n'));
  c.Expect(ok, what);
  return ok;
}

// For the line a,"b,""c""", the result is "a", then b,"c", then an empty field. An empty line
// gives one empty field. A quote anywhere outside quotes opens quoting.
std::vector<std::string> CsvFields(std::string line) {
  // The CR is dropped here because Lines leaves it at the end of each line.
  if (line.ends_with('\r')) line.pop_back();
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

// A parse error or a top-level value that is not an object gives nullopt. Numbers are written with
// up to 15 significant digits in %g style, so -1500.0 becomes "-1500" and 50.0 becomes "50". null,
// arrays and objects become a marker text.
std::optional<Fields> JsonFields(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  Fields fields;
  const QJsonObject object = doc.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QJsonValue value = it.value();
    std::string text;
    if (value.isString())
      text = value.toString().toStdString();
    else if (value.isBool())
      text = value.toBool() ? "true" : "false";
    else if (value.isDouble())
      text = QString::number(value.toDouble(), 'g', 15).toStdString();
    else
      text = "(not a string, number or boolean)";
    fields[it.key().toStdString()] = text;
  }
  return fields;
}

// The schema key of each window control in kFixedPanelTexts.
const std::map<std::string, std::string> kSchemaKeyOfControl = {
    {"LabVal_PowerSupply", "supplyVoltageText"},
    {"LabVal_Temperature", "temperatureText"},
    {"LabVal_Potentiometer", "potentiometerText"},
    {"LabVal_CurAct", "currentActText"},
    {"LabVal_CurLim", "currentLimitText"},
    {"Label_DriverStatus", "driverStateText"},
    {"SW1", "switchPotInternal"},
    {"SW2", "switchPotCurrentLimit"},
    {"SW3", "switchSoftStart"},
    {"IN1", "inputEnable"},
    {"IN2", "inputDirection"},
    {"IN3", "inputLimitPositive"},
    {"Lab_WorkMode", "workModeText"}};

// An absent key reads as "(missing)", so it fails as an ordinary mismatch. Raw values are compared
// as the decimal text of the integer, which is what JsonFields and CSV fields both produce.
void ExpectFixedStatusFields(Checks& c, const Fields& fields, const std::string& where) {
  const auto field = [&](const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string("(missing)") : found->second;
  };
  const TDriverStatus s = FixedStatus();
  // long long holds every field type of the status and limits records without narrowing.
  const std::pair<const char*, long long> raw[] = {
      {"inputs", s.inputs},
      {"outputs", s.outputs},
      {"switches", s.switches},
      {"reserved", s.reserved},
      {"potentiometer", s.potentiometer},
      {"analogInput_mV", s.analogInput},
      {"errorCode", s.errorCode},
      {"driverState", s.driverState},
      {"temperature_C", s.temperature},
      {"currentAct_mA", s.currentAct},
      {"currentLimit_mA", s.currentLimit},
      {"supplyVoltage_mV", s.supplyVoltage},
      {"pwmAct", s.pwmAct},
      {"pwmLimit", s.pwmLimit},
      {"supplyMax_mV", kFixedLimits.supplyMax},
      {"temperatureMax_C", kFixedLimits.temperatureMax},
      {"pwmMax", kFixedLimits.pwmMax},
      {"currentMax_mA", kFixedLimits.currentMax},
  };
  for (const auto& [name, value] : raw)
    c.ExpectEq(field(name), std::to_string(value), where + " " + name);
  c.ExpectEq(field("kind"), "status", where + " kind");
  for (const auto& [control, want] : kFixedPanelTexts) {
    std::string shown = want;
    while (shown.ends_with(' ')) shown.pop_back();
    // Only ON and OFF become booleans; texts such as "Run" are compared as they are.
    if (shown == "ON" || shown == "OFF") shown = shown == "ON" ? "true" : "false";
    // at() throws when a control lacks a schema key, which keeps this table and kFixedPanelTexts
    // in step.
    const std::string key = kSchemaKeyOfControl.at(control);
    c.ExpectEq(field(key), shown, where + " " + key + " (the window's " + control + ")");
  }
  // 24123 mV of the 48000 mV supply maximum is 50.25 %, which truncates to 50.
  c.ExpectEq(field("supplyVoltageBar"), "50", where + " supplyVoltageBar");
  c.ExpectEq(field("currentActBar"), "-30", where + " currentActBar");  // -1500 of 5000 mA
  c.ExpectEq(field("errorText"), "", where + " errorText");
}

// The header is compared word by word. Rows are matched on their sixth word, PATH, and a row with
// fewer than six words is skipped.
std::vector<std::string> ListRow(Checks& c, const CtlRun& run, const std::string& node) {
  const auto lines = Lines(run.out);
  c.ExpectEq(
      lines.empty() ? std::vector<std::string>{} : Words(lines.front()),
      (std::vector<std::string>{"INDEX", "DRIVER", "RW", "VID", "PID", "PATH", "SERIAL", "NAME"}),
      run.command + " header");
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto words = Words(lines[i]);
    if (words.size() >= 6 && words[5] == node) rows.push_back(words);
  }
  c.ExpectEq(rows.size(), 1u, run.command + ": rows for " + node);
  return rows.size() == 1 ? rows.front() : std::vector<std::string>{};
}

std::size_t ProcessThreads() {
  // Qt names the threads it starts (its pool keeps idle ones for half a minute after a window
  // used them); a thread started with std::thread, as the link's are, has the name of the main
  // thread.
  QThreadPool::globalInstance()->waitForDone();
  const auto name = [](const std::filesystem::path& task) {
    std::string comm;
    std::getline(std::ifstream(task / "comm"), comm);
    return comm;
  };
  // The main thread's own name is read too, so the main thread counts itself.
  const std::string main = name("/proc/self/task/" + std::to_string(getpid()));
  std::size_t count = 0;
  std::error_code ec;
  // With an error code given, a failed directory read ends the loop at once, and the count is 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
    count += name(entry.path()) == main;
  return count;
}

// A `from` at or past the log's end gives an empty list.
std::vector<std::string> TextsSince(const Link& link, std::size_t from) {
  std::vector<std::string> texts;
  for (std::size_t i = from; i < link.view.log.size(); ++i)
    texts.push_back(link.view.log[i].second);
  return texts;
}

// The loop starts at the second tick, so fewer than two ticks leave both results zero. Gaps are
// ranked by Own(), the length minus the machine's pause.
std::pair<TickGap, TickGap> LongestGaps(
    const std::vector<std::int64_t>& ticks, const MachinePauses& machine,
    const std::vector<std::pair<std::int64_t, std::int64_t>>& windows) {
  TickGap inside, outside;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    const TickGap gap{ticks[i - 1], ticks[i] - ticks[i - 1],
                      machine.Within(ticks[i - 1], ticks[i])};
    // The overlap test is strict: a gap that ends exactly at a window's start counts as outside.
    // With ticks 40 and 200 and a window [100, 150): 40 < 150 and 200 > 100, so that gap is
    // inside.
    const bool within = std::any_of(windows.begin(), windows.end(), [&](const auto& window) {
      // A gap that the window's start falls into counts as the window's: a device that goes
      // while the program waits for its next tick delays that tick.
      return gap.at < window.second && gap.at + gap.length > window.first;
    });
    TickGap& longest = within ? inside : outside;
    // A strict comparison keeps the earlier of two gaps with equal own time.
    if (gap.Own() > longest.Own()) longest = gap;
  }
  return {inside, outside};
}

std::pair<TickGap, TickGap> LongestGaps(const std::vector<std::int64_t>& ticks,
                                        const MachinePauses& machine, std::int64_t from,
                                        std::int64_t to) {
  return LongestGaps(ticks, machine, {{from, to}});
}

}  // namespace vmd::bench
