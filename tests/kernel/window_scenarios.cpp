// SPDX-License-Identifier: GPL-3.0-or-later
// The window, offscreen, over the real link: run by a user who may not open the nodes, and
// drawing the panel from the driver's replies.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/main.h"
#include "link/hid/system_hid.h"
#include "tests/kernel/scenarios.h"

namespace vmd::bench {
namespace {

// Runs this program as the user nobody with `--read-only-child WHAT`; true when it passed.
bool RunAsNobody(Bench& b, const std::string& what) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    execl(b.settings.self.c_str(), b.settings.self.c_str(), "--read-only-child", what.c_str(),
          "--sim", b.settings.simPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 30000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Nodes only root may open, as without the permission rule, and the window run by the user
// nobody: with the driver and another HID device present it lists both, shows "No connection" and
// names the driver it may not open on standard error; with only the other device it shows
// "Disconnected". Nothing is ever sent.
void RootOnlyNodesAsUser(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("root-only", kFixedDriver);
  auto other =
      b.StartSim("root-only-other", {"--name", "Other HID", "--vid", "1234", "--pid", "ab"});
  const std::string node = sim->HidrawNode();
  const std::string otherNode = other->HidrawNode();
  if (node.empty() || otherNode.empty()) return;
  c.Expect(chmod(node.c_str(), 0600) == 0 && chmod(otherNode.c_str(), 0600) == 0,
           "chmod 0600 " + node + " " + otherNode);
  c.Expect(RunAsNobody(b, "driver:" + node),
           "the link as user nobody with the driver present (see above)");
  sim->Stop();
  c.Expect(WaitUntil([&] { return sim->HidrawNode().empty(); }, 5000), "the driver's node gone");
  c.Expect(RunAsNobody(b, "other"), "the link as user nobody with another HID device only");
  c.ExpectEq(sim->OutputReports().size(), 0u, "reports the driver received");
  c.ExpectEq(other->OutputReports().size(), 0u, "reports the other device received");
}

// The child of RootOnlyNodesAsUser, the window itself: "driver:NODE" or "other".
int ReadOnlyChild(const std::string& what) {
  Checks c;
  c.Expect(getuid() == 65534, "runs as nobody");
  const bool driver = what.starts_with("driver:");
  // What the window says on standard error, for the checks below.
  const std::string said = "/tmp/vmd-link-bench-nobody-stderr.txt";
  std::fflush(stderr);
  c.Expect(std::freopen(said.c_str(), "w", stderr) != nullptr, "standard error to " + said);
  {
    auto controller =
        std::make_unique<RecordingController>(CreateSystemHidController(), Breakage::None);
    RecordingController* const recording = controller.get();
    TForm1 form(std::move(controller));
    form.show();
    c.Expect(WaitUntil([&] { return form.ListBox1->count() > 0; }, kConnectMs),
             "a device change listed the devices");
    Pump(500);
    std::vector<std::string> listed;
    for (int i = 0; i < form.ListBox1->count(); ++i)
      listed.push_back(form.ListBox1->item(i)->text().toStdString());
    std::sort(listed.begin(), listed.end());
    c.ExpectEq(listed,
               driver ? std::vector<std::string>{"Other HID", "VMD220"}
                      : std::vector<std::string>{"Other HID"},
               "device list");
    c.ExpectEq(form.ConnectionStatus->text().toStdString(),
               driver ? "No connection" : "Disconnected", "window indicator");
    c.ExpectEq(recording->writes.size(), 0u, "writes");
  }
  std::fflush(stderr);
  const std::string text = FileText(said);
  const std::string named = "vmd220-pc: the VMD220 at " + (driver ? what.substr(7) : "");
  c.ExpectEq(static_cast<int>(driver ? 1 : 0),
             static_cast<int>(text.find("vmd220-pc: the VMD220 at ") != std::string::npos),
             "the window named a refused driver on standard error: \"" + text + "\"");
  if (driver) {
    c.Expect(
        text.find(named) != std::string::npos && text.find("70-vmd220.rules") != std::string::npos,
        "standard error names " + what.substr(7) + " and the rule: \"" + text + "\"");
  }
  for (const auto& f : c.Failures())
    std::printf("    (as nobody, %s) %s\n", what.c_str(), f.c_str());
  return c.Failures().empty() ? 0 : 1;
}

// The window, offscreen, over the real link: identified, the panel drawn from the status replies,
// and kept as it was when the driver goes.
void WindowShowsTheDriver(Bench& b) {
  auto& c = b.checks;
  auto sim = b.StartSim("driver", kFixedDriver);
  auto controller =
      std::make_unique<RecordingController>(CreateSystemHidController(), b.settings.breakage);
  TForm1 form(std::move(controller));
  form.show();
  const auto text = [](auto* control) { return control->text().toStdString(); };
  const bool connected = WaitUntil(
      [&] {
        return text(form.ConnectionStatus) == kConnectedText && form.ReadDataTimer.isActive();
      },
      kConnectMs);
  c.Expect(connected, "window indicator: \"" + text(form.ConnectionStatus) + "\"");
  if (!connected) return;
  const auto drawn = [&] { return text(form.LabVal_Potentiometer) == "50.0 % "; };
  c.Expect(WaitUntil(drawn, 3000), "potentiometer drawn: " + text(form.LabVal_Potentiometer));
  const auto check = [&] {
    c.ExpectEq(text(form.Label_HardwareVer), "-1.06", "window shows");
    for (const auto& [name, want] : kFixedPanelTexts) {
      c.ExpectEq(ControlText(form, name), want, std::string("window shows ") + name);
    }
    c.ExpectEq(form.Pb_PowerSupply->value(), 50, "supply bar");
  };
  check();
  sim->Stop();
  c.Expect(WaitUntil([&] { return text(form.ConnectionStatus) == "No connection"; }, kConnectMs),
           "window indicator after unplug: \"" + text(form.ConnectionStatus) + "\"");
  Pump(300);
  c.Expect(!form.ReadDataTimer.isActive(), "polling stopped");
  check();  // the panel keeps its last values
  b.ExpectOnlyRequests(*sim);
}

}  // namespace vmd::bench
