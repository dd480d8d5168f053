// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's view of one HID device, as the HID component hands it out. Free of any toolkit so
// that the device link can be driven by an in-memory device in tests.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vmd {

// Report lengths as the device's HID capabilities state them, report-ID byte included; 0 when the
// device states none.
struct HidCaps {
  HidCaps() = default;
  HidCaps(std::size_t input, std::size_t output, std::uint16_t page = 0, std::bitset<256> ids = {})
      : inputReportByteLength(input),
        outputReportByteLength(output),
        usagePage(page),
        reportIds(ids) {}

  std::size_t inputReportByteLength = 0;
  std::size_t outputReportByteLength = 0;
  // Usage page of the device's first top-level collection; 0 when not known.
  std::uint16_t usagePage = 0;
  // The report IDs the device's reports use; none when they carry no ID or it is not known.
  std::bitset<256> reportIds;
};

class HidDevice {
 public:
  // The data event: one input report, its first byte split off as `reportId`. Called on the main
  // thread; `data` is valid only during the call.
  using DataHandler = std::function<void(HidDevice& device, std::uint8_t reportId,
                                         std::span<const std::uint8_t> data)>;

  virtual ~HidDevice() = default;

  // USB product string, read once per device object; empty when it cannot be read.
  virtual const std::u16string& ProductString() = 0;
  virtual std::uint16_t VendorId() const = 0;
  // The system's name of the device (a hidraw node, an interface path), for messages.
  virtual const std::string& Path() const = 0;
  // The USB serial number, which stays the same when the device is plugged in again; empty when
  // the device reports none.
  virtual const std::u16string& SerialNumber() const = 0;
  // The physical device this HID device is part of: HID devices that are interfaces of one USB
  // device have the same one. Empty when not known (each then stands alone).
  virtual const std::string& Container() const {
    static const std::string none;
    return none;
  }
  virtual std::uint16_t ProductId() const = 0;
  // Whether the latest attempt to open the device for reading and writing succeeded.
  virtual bool HasReadWriteAccess() const = 0;
  // Both lengths 0 when the capabilities cannot be read: then no report can be framed for it.
  virtual HidCaps Caps() = 0;
  // The outcome of one write, on the main thread: whether the device took the report.
  using WriteDone = std::function<void(bool written)>;

  // Hands one output report to the device's own thread, which writes it after the reports handed
  // over before it; the caller never waits for the device. False when the report cannot be taken
  // (no read-write access, the device's link lost, too many reports waiting). A failed write
  // loses its report and nothing else; `done`, when given, later tells how the write went.
  virtual bool WriteReport(std::span<const std::uint8_t> report, WriteDone done = nullptr) = 0;
  // Installs the data handler, which starts reading; an empty handler stops reading and waits for
  // the read thread to end, handing a report it had already read to the old handler first.
  virtual void SetDataHandler(DataHandler handler) = 0;

  // How many leading bytes of an input report (report ID first) the data handler depends on; 0
  // when it must see the report whatever it holds. Called on the device's thread: it may look at
  // nothing but `report`.
  using RepeatPrefix = std::size_t (*)(std::span<const std::uint8_t> report);
  // Lets the device drop a report on its own thread, without waking the main thread, when those
  // bytes equal the ones of the report last handed to a data handler and no report has been read
  // for hand-over since, from any device: for a handler that such a repeat leaves as it is. Takes
  // effect when reading (re)starts. A device that cannot do so hands every report over.
  virtual void DropRepeats(RepeatPrefix prefix) { static_cast<void>(prefix); }
};

}  // namespace vmd
