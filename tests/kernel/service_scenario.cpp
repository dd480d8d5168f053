// SPDX-License-Identifier: GPL-3.0-or-later
// The unattended watch on the real kernel stack: the command that dist/linux/vmd220-watch@.service
// runs (read from the unit: ExecStart with the instance, the unit's own intervals and the
// service's directories in the bench's work directory) on a simulated driver, and a real
// node_exporter on 127.0.0.1 at a free port reading the metrics directory with its textfile
// collector. What node_exporter serves is read back: the driver's values, vmd220_up dropping to 0
// when the driver is unplugged and back to 1 when it is plugged in again, a fault burst of the
// simulated driver counted as one error, across the gap; then the watch stopped as systemd stops
// it.
//
// Environment: VMD_NODE_EXPORTER names node_exporter's program, VMD_WATCH_UNIT the unit file (the
// bench script sets both in the VM).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kernel/scenarios.h"

namespace vmd::bench {
namespace {

const std::string kSerial = "svc-7";  // the simulated driver's tag, its serial number

// The simulated driver's values held fixed; its state and error code go through the sweep's cycle
// of ten seconds: idle, run, an error (short circuit in the first cycle, from 5 s to 7.5 s after
// it started: the fault burst), stop on limit.
const std::vector<std::string> kServiceDriver{"--scenario", "sweep",
                                              "--set",      "supplyVoltage=24123",
                                              "--set",      "temperature=47",
                                              "--set",      "currentAct=1500",
                                              "--set",      "currentLimit=3000",
                                              "--set",      "potentiometer=1650",
                                              "--set",      "analogInput=2500",
                                              "--set",      "pwmAct=400",
                                              "--set",      "pwmLimit=800",
                                              "--set",      "switches=3",
                                              "--set",      "inputs=5"};
constexpr std::int64_t kBurstEndsMs = 7500;  // on the simulated driver's clock

// --- the unit's command ------------------------------------------------------------------------

std::vector<std::string> Split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// ExecStart of the unit `unitText` for the instance `instance`, as systemd runs it: "%i" is the
// instance, "${NAME}" the unit's Environment= value; then each path that starts with a key of
// `paths` starts with its value instead. Empty, with `error` set, for a unit this cannot read.
std::vector<std::string> UnitCommand(const std::string& unitText, const std::string& instance,
                                     const std::map<std::string, std::string>& paths,
                                     std::string& error) {
  std::map<std::string, std::string> environment;
  std::string execStart;
  std::istringstream lines(unitText);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Environment=")) {
      for (const std::string& setting : Split(line.substr(12))) {
        const std::size_t equals = setting.find('=');
        if (equals != std::string::npos)
          environment[setting.substr(0, equals)] = setting.substr(equals + 1);
      }
    } else if (line.starts_with("ExecStart=")) {
      execStart = line.substr(10);
    }
  }
  if (execStart.empty()) {
    error = "the unit has no ExecStart";
    return {};
  }
  if (execStart.find_first_of("\"'\\") != std::string::npos) {
    error = "the unit's ExecStart quotes or escapes, which this bench does not read";
    return {};
  }
  std::vector<std::string> command = Split(execStart);
  for (std::string& word : command) {
    ReplaceAll(word, "%i", instance);
    for (const auto& [name, value] : environment) ReplaceAll(word, "${" + name + "}", value);
    if (word.find('$') != std::string::npos || word.find('%') != std::string::npos) {
      error = "the unit's ExecStart has \"" + word + "\" left to expand";
      return {};
    }
    for (const auto& [from, to] : paths)
      if (word.starts_with(from)) word = to + word.substr(from.size());
  }
  return command;
}

// --- processes -----------------------------------------------------------------------------

// A child process, its standard output and error in `log`.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& arg : args) cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0) Stop(SIGKILL, 5000);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  bool Running() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }
  // Sends `signal` and waits up to `ms` for the end; the exit code, -1 for a signal or no end.
  int Stop(int signal, int ms) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    const std::int64_t end = MonotonicMs() + ms;
    pid_t ended = 0;
    while ((ended = waitpid(pid_, &status_, WNOHANG)) == 0 && MonotonicMs() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      pid_ = -1;
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

// --- node_exporter's /metrics ------------------------------------------------------------------

struct MetricSample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

// The samples of a text exposition (comments skipped); a line it cannot read is left out.
std::vector<MetricSample> ParseExposition(const std::string& text) {
  std::vector<MetricSample> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    MetricSample sample;
    std::size_t i = line.find_first_of("{ ");
    if (i == std::string::npos) continue;
    sample.name = line.substr(0, i);
    if (line[i] == '{') {
      ++i;
      while (i < line.size() && line[i] != '}') {
        const std::size_t equals = line.find("=\"", i);
        if (equals == std::string::npos) break;
        const std::string key = line.substr(i, equals - i);
        std::string value;
        std::size_t k = equals + 2;
        for (; k < line.size() && line[k] != '"'; ++k) {
          if (line[k] == '\\' && k + 1 < line.size()) {
            ++k;
            value += line[k] == 'n' ? '\n' : line[k];
          } else {
            value += line[k];
          }
        }
        sample.labels[key] = value;
        i = k + 1;
        if (i < line.size() && line[i] == ',') ++i;
      }
      if (i >= line.size()) continue;
      ++i;  // past '}'
    }
    char* end = nullptr;
    const std::string rest = line.substr(i);
    sample.value = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) continue;
    samples.push_back(std::move(sample));
  }
  return samples;
}

// One GET of http://127.0.0.1:PORT/metrics: its body, empty when it failed.
std::string FetchMetrics(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return {};
  timeval timeout{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string response;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[16384];
      for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;)
        response.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(s);
  const std::size_t body = response.find("\r\n\r\n");
  if (!response.starts_with("HTTP/1.") || response.find(" 200 ") > response.find("\r\n") ||
      body == std::string::npos)
    return {};
  return response.substr(body + 4);
}

// What node_exporter served at one scrape.
class Scrape {
 public:
  Scrape() = default;
  explicit Scrape(const std::string& text) : ok_(!text.empty()), samples_(ParseExposition(text)) {}
  bool Ok() const { return ok_; }
  // The value of the first sample named `name` with all of `labels`.
  std::optional<double> Value(const std::string& name,
                              const std::map<std::string, std::string>& labels = {}) const {
    for (const MetricSample& sample : samples_) {
      if (sample.name != name) continue;
      bool all = true;
      for (const auto& [key, value] : labels) {
        const auto found = sample.labels.find(key);
        all = all && found != sample.labels.end() && found->second == value;
      }
      if (all) return sample.value;
    }
    return std::nullopt;
  }
  const MetricSample* Find(const std::string& name) const {
    for (const MetricSample& sample : samples_)
      if (sample.name == name) return &sample;
    return nullptr;
  }
  std::size_t Count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const MetricSample& sample : samples_) n += sample.name.starts_with(prefix) ? 1U : 0U;
    return n;
  }

 private:
  bool ok_ = false;
  std::vector<MetricSample> samples_;
};

std::string Text(const std::optional<double>& value) {
  if (!value) return "(none)";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", *value);
  return buffer;
}

}  // namespace

// --- the scenario ---------------------------------------------------------------------------

void ServiceFeedsNodeExporter(Bench& b) {
  auto& c = b.checks;
  const char* exporterPath = std::getenv("VMD_NODE_EXPORTER");
  const char* unitPath = std::getenv("VMD_WATCH_UNIT");
  if (exporterPath == nullptr || unitPath == nullptr)
    return c.Expect(false,
                    "VMD_NODE_EXPORTER and VMD_WATCH_UNIT must name node_exporter and "
                    "the unit vmd220-watch@.service");
  if (b.settings.ctlPath.empty()) return c.Expect(false, "no vmd220ctl to run: pass --ctl PATH");
  const std::string root = b.settings.workDir + "/service";
  const std::string logDir = root + "/log/", metricsDir = root + "/metrics/";
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::filesystem::create_directories(logDir);
  std::filesystem::create_directories(metricsDir);

  std::string error;
  const std::vector<std::string> command =
      UnitCommand(FileText(unitPath), kSerial,
                  {{"/usr/bin/vmd220ctl", b.settings.ctlPath},
                   {"/var/log/vmd220-watch/", logDir},
                   {"/var/lib/vmd220-watch/metrics/", metricsDir}},
                  error);
  if (command.empty()) return c.Expect(false, std::string(unitPath) + ": " + error);
  std::string shown;
  for (const std::string& word : command) shown += (shown.empty() ? "" : " ") + word;
  std::printf("    the service runs: %s\n", shown.c_str());

  auto sim = b.StartSim(kSerial, kServiceDriver);
  if (sim->HidrawNode().empty()) return;
  const int port = FreePort();
  if (port <= 0) return c.Expect(false, "no free port on 127.0.0.1 (is lo up?)");
  Child exporter({exporterPath, "--collector.disable-defaults", "--collector.textfile",
                  "--collector.textfile.directory=" + metricsDir,
                  "--web.listen-address=127.0.0.1:" + std::to_string(port)},
                 root + "/node-exporter.log");
  Child watch(command, root + "/watch.log");
  c.Expect(exporter.Started() && watch.Started(), "node_exporter and the watch started");

  Scrape scrape;
  std::int64_t scrapes = 0;
  // Scrapes every 200 ms until `done` holds for what node_exporter served, or `ms` passed.
  const auto until = [&](const std::function<bool(const Scrape&)>& done, int ms) {
    const std::int64_t end = MonotonicMs() + ms;
    for (;;) {
      scrape = Scrape(FetchMetrics(port));
      ++scrapes;
      if (scrape.Ok()) {
        c.ExpectEq(Text(scrape.Value("node_textfile_scrape_error")), "0",
                   "node_exporter read the metrics file without error");
        if (done(scrape)) return true;
      }
      if (MonotonicMs() >= end || !watch.Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  };
  const std::map<std::string, std::string> driver{{"serial", kSerial}};
  const auto up = [&](const Scrape& s) { return s.Value("vmd220_up", driver); };
  const auto value = [&](const std::string& name) { return Text(scrape.Value(name, driver)); };
  const auto errors = [&](const char* kind) {
    return Text(scrape.Value("vmd220_errors_total", {{"serial", kSerial}, {"error", kind}}));
  };
  const auto losses = [&](const char* reason) {
    return Text(
        scrape.Value("vmd220_link_losses_total", {{"serial", kSerial}, {"reason", reason}}));
  };

  // The driver's values, in base units, once the watch has polled it.
  const bool connected = until(
      [&](const Scrape& s) {
        return up(s) == 1 && s.Value("vmd220_temperature_celsius", driver).has_value();
      },
      30000);
  c.Expect(connected, "node_exporter never served the connected driver's values; vmd220_up " +
                          Text(up(scrape)) + "; the watch said: " + FileText(root + "/watch.log"));
  if (!connected) return;
  c.ExpectEq(value("vmd220_supply_voltage_volts"), "24.123", "supply voltage");
  c.ExpectEq(value("vmd220_temperature_celsius"), "47", "temperature");
  c.ExpectEq(value("vmd220_current_amperes"), "1.5", "current");
  c.ExpectEq(value("vmd220_current_limit_amperes"), "3", "current limit");
  c.ExpectEq(value("vmd220_potentiometer_ratio"), "0.5", "potentiometer");
  c.ExpectEq(value("vmd220_analog_input_volts"), "2.5", "analog input");
  c.ExpectEq(value("vmd220_pwm_ratio"), "0.4", "PWM");
  c.ExpectEq(value("vmd220_pwm_limit_ratio"), "0.8", "PWM limit");
  c.ExpectEq(value("vmd220_temperature_max_celsius"), "100", "temperature full scale");
  c.ExpectEq(Text(scrape.Value("vmd220_input_active", {{"serial", kSerial}, {"input", "enable"}})),
             "1", "input enable");
  if (const MetricSample* info = scrape.Find("vmd220_driver_info")) {
    c.ExpectEq(info->labels.at("serial"), kSerial, "info: serial");
    c.ExpectEq(info->labels.count("info_text") ? info->labels.at("info_text") : "", "SIM",
               "info: info text");
    c.ExpectEq(info->labels.count("device_version") ? info->labels.at("device_version") : "",
               "1.01", "info: device version");
    c.ExpectEq(info->labels.count("path") ? info->labels.at("path") : "", sim->HidrawNode(),
               "info: path");
  } else {
    c.Expect(false, "no vmd220_driver_info");
  }

  // The fault burst (a short circuit from 5 s to 7.5 s on the driver's clock, a report a second)
  // is one error that began.
  const bool burst = until(
      [&](const Scrape& s) {
        return sim->NowMs() > kBurstEndsMs &&
               s.Value("vmd220_errors_total", {{"serial", kSerial}, {"error", "short_circuit"}}) ==
                   1 &&
               s.Value("vmd220_error_code", driver) == 0;
      },
      25000);
  c.Expect(burst, "the fault burst was never counted: short_circuit " + errors("short_circuit") +
                      ", error code " + value("vmd220_error_code"));
  std::size_t burstReports = 0;
  for (const std::string& line : Lines(FileText(logDir + kSerial + ".csv")))
    if (line.starts_with("\"status\"") && line.find(",1,\"Short circuit\",") != std::string::npos)
      ++burstReports;
  std::printf("    the burst: %zu status reports with a short circuit, counted %s\n", burstReports,
              errors("short_circuit").c_str());
  c.Expect(burstReports >= 2, "the log holds " + std::to_string(burstReports) +
                                  " reports of the burst, want at least 2");

  // Unplugged: vmd220_up 0 at once (the watch writes the file when the driver goes), no values.
  c.Expect(sim->Signal(SIGUSR1), "unplug");
  const std::int64_t unplugged = MonotonicMs();
  const bool down = until([&](const Scrape& s) { return up(s) == 0; }, 10000);
  const std::int64_t downMs = MonotonicMs() - unplugged;
  std::printf("    vmd220_up 0 served %lld ms after the unplug\n", static_cast<long long>(downMs));
  c.Expect(down, "vmd220_up after the unplug: " + Text(up(scrape)));
  c.Expect(down && downMs < 5000, "vmd220_up 0 came " + std::to_string(downMs) +
                                      " ms after the unplug, before the metrics interval");
  c.ExpectEq(value("vmd220_temperature_celsius"), "(none)", "no temperature while unplugged");
  c.ExpectEq(losses("unplugged"), "1", "link losses (unplugged)");
  c.ExpectEq(errors("short_circuit"), "1", "short circuits while unplugged");

  // Plugged in again: up, the values back, the counters kept.
  c.Expect(sim->Signal(SIGUSR2), "plug in");
  const bool back = until(
      [&](const Scrape& s) {
        return up(s) == 1 && s.Value("vmd220_temperature_celsius", driver) == 47;
      },
      15000);
  c.Expect(back, "vmd220_up after plugging in: " + Text(up(scrape)));
  c.ExpectEq(losses("unplugged"), "1", "link losses after plugging in");
  c.ExpectEq(errors("short_circuit"), "1", "short circuits after plugging in");

  // Stopped as systemd stops a service: exit code 0, and the file says nothing more is known.
  const int code = watch.Stop(SIGTERM, 5000);
  c.ExpectEq(code, 0, "the watch's exit code after SIGTERM");
  c.Expect(until([&](const Scrape& s) { return up(s) == 0; }, 5000),
           "vmd220_up after the watch stopped: " + Text(up(scrape)));
  c.ExpectEq(scrape.Count("vmd220_temperature"), std::size_t{0}, "values after the watch stopped");
  std::printf("    %lld scrapes of node_exporter\n", static_cast<long long>(scrapes));

  const std::vector<std::string> log = Lines(FileText(logDir + kSerial + ".csv"));
  std::vector<std::string> gaps;
  for (const std::string& line : log) {
    if (line.starts_with("\"link\""))
      gaps.push_back(line.find(",\"lost\",") != std::string::npos ? "lost" : "back");
  }
  c.Expect(!log.empty() && log.front().starts_with("kind,time,"), "the log starts with its header");
  c.Expect(gaps.size() >= 2 && gaps[gaps.size() - 2] == "lost" && gaps.back() == "back",
           "the log marks the unplug: " + Checks::Join(gaps));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(metricsDir))
    names.push_back(entry.path().filename().string());
  c.ExpectEq(names, std::vector<std::string>{"vmd220-" + kSerial + ".prom"},
             "the metrics directory holds the one file");
  exporter.Stop(SIGTERM, 5000);
  b.ExpectOnlyRequests(*sim);
}

}  // namespace vmd::bench
