// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A VMD220 driver on the fake HID system: the simulated driver's replies, and the replies
// themselves for tests that send them at will.

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "link/hid/fake/fake_hid.h"
#include "protocol/driver_protocol.h"
#include "sim/in_memory_driver.h"
#include "tests/support/event_loop.h"

namespace vmd::testing {

using fake::Bytes;

// Whether the reports written to `device` become `expected` (the device's thread writes them a
// moment after the program handed them over) and stay so for a little while, running the event
// loop meanwhile.
inline ::testing::AssertionResult WritesAre(const fake::FakeHidDevice& device,
                                            const std::vector<Bytes>& expected) {
  const auto settledAt = [&](int ms) {
    return SpinUntil([&] { return device.Writes() == expected; }, ms);
  };
  if (settledAt(2000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ProcessPosted();
    if (device.Writes() == expected) return ::testing::AssertionSuccess();
  }
  auto result = ::testing::AssertionFailure();
  result << device.Path() << " received " << device.Writes().size() << " reports, expected "
         << expected.size() << ":";
  for (const Bytes& report : device.Writes())
    result << " " << (report.size() > 1 ? static_cast<int>(report[1]) : -1);
  return result << " (second bytes)";
}

// The report ID of the replies sent straight to the program: not the one of the requests, since the
// program does not look at it.
inline constexpr std::uint8_t kDriverInputReportId = 2;

// The output report the program sends for `command` at report length `length`, written out here
// rather than by the encoder under test.
inline Bytes CommandReport(std::uint8_t command, std::size_t length = 65) {
  Bytes report(length, 0);
  report[0] = HID_OUTPUT_REPORT_ID;
  report[1] = command;
  return report;
}

// The driver's identification: versions as the bytes of the reply (x 100, signed), the info text
// and the full scales.
inline InfoReply DriverInfo(std::uint8_t version, std::string text, std::uint8_t hardware,
                            const TDriverLimits& limits = {48000, 100, 1000, 3000}) {
  return {{std::move(text), DecodeVersion(version), DecodeVersion(hardware)}, limits};
}

// Input reports of `length` bytes carrying an info or a status reply.
inline Bytes InfoReport(std::uint8_t version, const std::string& text, std::uint8_t hardware,
                        const TDriverLimits& limits = {48000, 100, 1000, 3000},
                        std::size_t length = 65) {
  return FramedReport(kDriverInputReportId,
                      EncodeInfoReply(DriverInfo(version, text, hardware, limits)), length);
}

inline Bytes StatusReport(const TDriverStatus& status, std::size_t length = 65) {
  return FramedReport(kDriverInputReportId, EncodeStatusReply(status), length);
}

struct DriverAnswers {
  InfoReply info = DriverInfo(101, "A", 100);
  TDriverStatus status{};
};

// The simulated driver with fixed answers: the replier of vmd220-sim.
inline fake::FakeHidDevice::Replier DriverReplier(const DriverAnswers& answers) {
  return sim::InMemoryReplier(sim::FixedDriver(answers.info, answers.status));
}

inline fake::FakeHidDeviceTraits DriverTraits(bool readWrite = true) {
  fake::FakeHidDeviceTraits traits;
  traits.productString = u"VMD220";
  traits.vendorId = 0x16C0;
  traits.productId = 0x05DF;
  traits.readWrite = readWrite;
  traits.caps = {65, 65, 0xFF00, std::bitset<256>().set(HID_OUTPUT_REPORT_ID)};
  return traits;
}

inline fake::FakeHidDeviceTraits OtherTraits(std::u16string product, std::uint16_t vid = 0x046D,
                                             std::uint16_t pid = 0xC31C) {
  fake::FakeHidDeviceTraits traits;
  traits.productString = std::move(product);
  traits.vendorId = vid;
  traits.productId = pid;
  traits.caps = {9, 2};
  return traits;
}

}  // namespace vmd::testing
