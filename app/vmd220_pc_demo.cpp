// SPDX-License-Identifier: GPL-3.0-or-later
// vmd220-pc-demo: the monitor's window, unchanged, connected to a simulated VMD220 on the
// in-memory HID devices instead of a USB device: a first look without the hardware.
//
//   vmd220-pc-demo [--values steady|changing]
//
// --values   changing (default): every value sweeps; steady: the driver reports one fixed status.
// Qt's own options (-platform and the like) are passed on.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/program.h"
#include "link/hid/fake/fake_hid.h"
#include "sim/simulated_driver.h"

namespace {

int Usage(const char* problem) {
  std::fprintf(stderr, "vmd220-pc-demo: %s\nusage: vmd220-pc-demo [--values steady|changing]\n",
               problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool changing = true;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--values") == 0) {
      if (i + 1 >= argc) return Usage("--values needs steady or changing");
      const char* value = argv[++i];
      if (std::strcmp(value, "steady") != 0 && std::strcmp(value, "changing") != 0)
        return Usage("--values is steady or changing");
      changing = std::strcmp(value, "changing") == 0;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      Usage("the VMD220 monitor on a simulated driver");
      return 0;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  rest.push_back(nullptr);

  auto system = std::make_shared<vmd::fake::FakeHidSystem>();
  vmd::sim::SimulatedDriver driver(system, vmd::sim::DemoDriverOptions(changing), 0);
  return vmd::RunProgram(restCount, rest.data(),
                         [&system] { return vmd::fake::CreateFakeHidController(system); });
}
