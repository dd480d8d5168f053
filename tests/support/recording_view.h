// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A LinkView that keeps what the device link showed, as the window would.

#include <string>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "display/driver_texts.h"
#include "link/link_view.h"

namespace vmd::testing {

class RecordingView : public LinkView {
 public:
  enum class Colour { Window, On, Off };
  std::string connectionText;
  Colour connectionColour = Colour::Window;
  std::string hardwareVersion = "0";
  bool polling = false;
  int pollingStarts = 0;  // times the poll timer was started from off
  std::vector<std::string> deviceList;
  int deviceChanges = 0;                    // enumerations shown
  std::vector<std::string> refusedDrivers;  // paths, as reported
  std::vector<std::string> log;             // indicator states and texts in order
  int statusReports = 0;                    // status replies read into the records
  bool needsEveryStatusReply = false;       // what the view asks of the link

  // The indicator states and texts since the last call.
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

  void ShowNoConnection() override { Set("No connection", Colour::Off, true); }
  void ShowDisconnected() override { Set("Disconnected", Colour::Off, true); }
  void ShowConnected() override { Set("Connected", Colour::On, false); }
  // The texts as the window makes them.
  void ShowIdentification(const TDriverInfo& info) override {
    connectionText = ConnectionText(info, DecimalSeparator());
    log.push_back(connectionText);
  }
  void ShowHardwareVersion(float version) override {
    hardwareVersion = VersionText(version, DecimalSeparator());
  }
  void EnablePolling() override {
    if (!polling) ++pollingStarts;
    polling = true;
  }
  void ReportRefusedDriver(const std::string& path) override { refusedDrivers.push_back(path); }
  void StatusReceived() override { ++statusReports; }
  bool NeedsEveryStatusReply() const override { return needsEveryStatusReply; }
  void ShowDeviceList(const std::vector<DeviceListEntry>& list) override {
    deviceList.clear();
    for (const DeviceListEntry& entry : list)
      deviceList.push_back(DeviceDisplayName(entry.productName, entry.vendorId, entry.productId));
    ++deviceChanges;
  }

 private:
  void Set(const std::string& text, Colour colour, bool stopPolling) {
    connectionText = text;
    connectionColour = colour;
    if (stopPolling) polling = false;
    log.push_back(text);
  }
};

}  // namespace vmd::testing
