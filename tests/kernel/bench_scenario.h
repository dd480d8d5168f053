// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the bench's scenarios share, over uhid and over USB alike: the settings, the simulated
// drivers they start, the fixed driver's values and the texts the window shows for them, running
// vmd220ctl as a user does and reading its output, and measuring the window's ticks.

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/driver_protocol.h"
#include "tests/kernel/bench_support.h"
#include "tests/kernel/link_harness.h"

namespace vmd::bench {

constexpr int kConnectMs = 15000;  // generous: the VM runs under software emulation

// The longest pause the window's 40 ms display ticks may take while a driver hangs. A sanitizer
// makes the emulated machine several times slower: there the device change alone (listing,
// opening) takes longer, and the scenario is there for memory and thread safety.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::int64_t kLongestTickGapMs = 300;
constexpr std::int64_t kLongestArrivalGapMs = 600;
#else
constexpr std::int64_t kLongestTickGapMs = 100;
// While another device arrives (see ExpectTicksThroughAStall). A write that held the main thread
// would hold it until the stuck driver is unplugged, a second later.
constexpr std::int64_t kLongestArrivalGapMs = 250;
#endif
// How long after its node appeared another device's arrival may still be handled.
constexpr std::int64_t kDeviceArrivalMs = 300;

struct Settings {
  std::string self;
  std::string simPath;
  std::string ctlPath;  // vmd220ctl, for the command-line-companion scenario
  std::string workDir = "/tmp/vmd-link-bench";
  std::vector<std::string> only;
  Breakage breakage = Breakage::None;
  std::string readOnlyChild;  // what the child run as nobody expects
  int stormCycles = 200;      // plug-storm
  int soakSeconds = 5;        // link-soak
  bool usb = false;           // the simulated drivers are USB gadgets: the USB scenarios run
};

// The request for `command` as the driver receives it, in hex, framed at `length` bytes.
std::string Request(std::uint8_t command, std::size_t length = 65);

// The simulated driver with known, fixed values.
extern const std::vector<std::string> kFixedDriver;
extern const std::string kConnectedText;
constexpr TDriverLimits kFixedLimits{48000, 100, 1000, 5000};  // as --limits gives them

TDriverStatus FixedStatus();

// Texts of the panel for FixedStatus() against the fixed driver's limits, as the window shows
// them (numbers with ".") and the command-line companion prints them, by the window's control
// names.
extern const std::pair<const char*, const char*> kFixedPanelTexts[13];

// The text of the window's label or edit box named `name`.
std::string ControlText(const QWidget& form, const char* name);
std::vector<std::string> With(std::vector<std::string> args, std::vector<std::string> more);
std::size_t Count(const std::vector<std::string>& reports, const std::string& report);

class Bench {
 public:
  explicit Bench(Settings given) : settings(std::move(given)) {}

  std::unique_ptr<SimProcess> Sim(const std::string& tag, std::vector<std::string> args = {}) {
    if (settings.usb) args.insert(args.begin(), "--usb");
    return std::make_unique<SimProcess>(settings.simPath, settings.workDir, tag, std::move(args));
  }
  std::unique_ptr<SimProcess> StartSim(const std::string& tag, std::vector<std::string> args) {
    auto sim = Sim(tag, std::move(args));
    checks.Expect(sim->Start(), tag + ": vmd220-sim did not come up with a hidraw node");
    return sim;
  }
  std::unique_ptr<Link> NewLink() { return std::make_unique<Link>(settings.breakage); }

  bool WaitText(Link& link, const std::string& text, int ms = kConnectMs) {
    const bool ok = WaitUntil([&] { return link.view.connectionText == text; }, ms);
    checks.Expect(ok, "indicator never showed \"" + text + "\"; it shows \"" +
                          link.view.connectionText + "\"");
    return ok;
  }
  // Every report `sim` received is a request of the program, framed at `length` bytes.
  void ExpectOnlyRequests(const SimProcess& sim, std::size_t length = 65) {
    for (const auto& report : sim.OutputReports()) {
      if (report == Request(CMD_GET_INFO, length) || report == Request(CMD_GET_STATUS, length))
        continue;
      checks.Expect(false, sim.Tag() + " received an unexpected report " + report);
      return;
    }
  }

  Settings settings;
  Checks checks;
};

void ExpectIdentified(Bench& b, Link& link);

// --- vmd220ctl, run as a user runs it ----------------------------------------------------------

constexpr int kCtlTimeoutMs = 30000;

struct CtlRun {
  std::string command;  // "vmd220ctl ARGS"
  bool ended = false;   // within the time-out
  int exitCode = -1;    // -1: ended by a signal
  std::string out, err;
  std::int64_t ms = 0;  // from its start to its end (or to the time-out)
};

std::string FileText(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
std::vector<std::string> Words(const std::string& line);
// Runs vmd220ctl with `args`, standard input /dev/null, its output and messages caught in files;
// as the user nobody when `asNobody`. `meanwhile` runs in the wait for the command's end, with the
// milliseconds since its start. With `terminateAtMs` it gets SIGTERM that long after its start.
CtlRun RunCtl(const Settings& settings, const std::vector<std::string>& args, bool asNobody = false,
              const std::function<void(std::int64_t)>& meanwhile = nullptr,
              std::int64_t terminateAtMs = -1);
// The run ended with `code`; when it is 0, with nothing on standard error.
bool ExpectExit(Checks& c, const CtlRun& run, int code);
// The fields of one CSV row (its line end CR LF, as RFC 4180 has it): comma-separated, strings in
// double quotes with "" for a quote.
std::vector<std::string> CsvFields(std::string line);
using Fields = std::map<std::string, std::string>;
// The members of one JSON object line, each value as text (numbers whole, as written).
std::optional<Fields> JsonFields(const std::string& line);
// One status record of vmd220ctl (JSON or CSV) for the fixed driver: its raw values and full
// scales under their schema keys, and the texts the window shows for the same status (without
// their padding; the boxes as booleans).
void ExpectFixedStatusFields(Checks& c, const Fields& fields, const std::string& where);
// The row of `vmd220ctl list` for the device at `node`, in words: index, driver, read-write, VID,
// PID, path, serial number, name. Empty when the table has no such row (or more than one).
std::vector<std::string> ListRow(Checks& c, const CtlRun& run, const std::string& node);

// --- the link under stress and faults -------------------------------------------------------

// Threads of this process that are not Qt's, from /proc.
std::size_t ProcessThreads();
// The indicator texts shown since entry `from` of the view's log.
std::vector<std::string> TextsSince(const Link& link, std::size_t from);

// A gap between two 40 ms ticks of the main thread. Only the time the machine ran other threads
// meanwhile counts: a pause of the whole emulated machine is the host's, not the program's.
struct TickGap {
  std::int64_t at = 0, length = 0, machinePaused = 0;
  std::int64_t Own() const { return length - machinePaused; }
  std::string Text(std::int64_t since) const {
    return std::to_string(length) + " ms (machine paused " + std::to_string(machinePaused) +
           " ms of it) " + std::to_string(at - since) + " ms after the stall began";
  }
};

// The longest gaps of `ticks`: those that overlap [from, to), and all others.
std::pair<TickGap, TickGap> LongestGaps(const std::vector<std::int64_t>& ticks,
                                        const MachinePauses& machine, std::int64_t from,
                                        std::int64_t to);
// The same with several windows [first, second).
std::pair<TickGap, TickGap> LongestGaps(
    const std::vector<std::int64_t>& ticks, const MachinePauses& machine,
    const std::vector<std::pair<std::int64_t, std::int64_t>>& windows);

struct Scenario {
  const char* name;
  void (*run)(Bench&);
};

}  // namespace vmd::bench
