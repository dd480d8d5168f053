// SPDX-License-Identifier: GPL-3.0-or-later
// Platforms without a dedicated backend (macOS): hidapi with a periodic rescan. hidapi 0.13 states
// no report lengths here, so the capabilities stay 0 and nothing is read or written.
#include "link/hid/hidapi_connection.h"
#include "link/hid/rescan_timer.h"
#include "link/hid/system_hid.h"

namespace vmd {
namespace {

class PollingHidBackend : public HidBackend {
 public:
  PollingHidBackend() { hid_init(); }
  ~PollingHidBackend() override {
    rescan_.reset();
    hid_exit();
  }
  PollingHidBackend(const PollingHidBackend&) = delete;
  PollingHidBackend& operator=(const PollingHidBackend&) = delete;

  std::vector<HidDeviceInfo> Scan() override {
    return ScanWithHidapi([](HidDeviceInfo&) { return true; });
  }
  std::unique_ptr<HidConnection> OpenReadWrite(const std::string& path) override {
    return HidapiConnection::Open(path);
  }
  HidCaps ReadCaps(const std::string&) override { return {}; }
  void WatchChanges(Announcement announce) override {
    rescan_ = std::make_unique<RescanTimer>(std::move(announce));
  }

 private:
  std::unique_ptr<RescanTimer> rescan_;
};

}  // namespace

std::unique_ptr<HidBackend> CreatePlatformHidBackend() {
  return std::make_unique<PollingHidBackend>();
}

}  // namespace vmd
