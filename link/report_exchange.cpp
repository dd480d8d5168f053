// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/report_exchange.h"

namespace vmd {

// Keeps the attached device and the connected flag that every send checks, and writes commands
// framed at the device's output report length. Replies are dispatched on their first byte. Info
// and status replies are stored in the records and passed to the view only when they decode.
void ReportExchange::Attach(HidDevice& device) {
  CurrentDevice = &device;
  DeviceConnected = true;
}

void ReportExchange::Detach() {
  DeviceConnected = false;
  CurrentDevice = nullptr;
}

void ReportExchange::SendReport(std::span<const std::uint8_t> payload) {
  if (!DeviceConnected || CurrentDevice == nullptr) return;
  const std::size_t length = CurrentDevice->Caps().outputReportByteLength;
  // A device that states no output report gets nothing, since no frame could hold a payload.
  if (length == 0) return;
  // A report the device does not take, or fails to write, is lost; the next device change sorts
  // the link out.
  CurrentDevice->WriteReport(EncodeReport(payload, length));
}

void ReportExchange::SendCommand(std::uint8_t code) {
  const std::uint8_t payload[] = {code};
  SendReport(payload);
}

void ReportExchange::ReadDataTimerTimer() {
  if (DeviceConnected) SendCommand(CMD_GET_STATUS);
}

void ReportExchange::HidDataReceived(HidDevice& /*device*/, std::uint8_t /*reportId*/,
                                     std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  switch (data[0]) {
    case CMD_GET_INFO:
      // Polling is enabled only after a valid info reply, so status requests follow
      // identification.
      if (auto reply = DecodeInfoReply(data)) {
        records_.info = reply->info;
        view_.ShowIdentification(records_.info);
        view_.EnablePolling();
        view_.ShowHardwareVersion(records_.info.hardwareVersion);
        records_.limits = reply->limits;
      }
      break;
    case CMD_GET_STATUS:
      if (auto status = DecodeStatusReply(data)) {
        records_.status = *status;
        view_.StatusReceived();
      }
      break;
    default:
      break;
  }
}

}  // namespace vmd
