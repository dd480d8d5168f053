// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/in_memory_driver.h"

#include "link/hid/report_descriptor.h"

#include <utility>

namespace vmd::sim {
namespace {

// The 8-bit texts of the options, one character each.
std::u16string Widened(const std::string& text) {
  // Each byte becomes the UTF-16 unit of the same value, so byte 0xE9 becomes U+00E9. A multi-byte
  // UTF-8 name therefore gives one unit per byte and is not decoded.
  std::u16string wide;
  for (const char c : text) wide.push_back(static_cast<unsigned char>(c));
  return wide;
}

}  // namespace

fake::FakeHidDeviceTraits InMemoryTraits(const SimOptions& options) {
  fake::FakeHidDeviceTraits traits;
  traits.productString = Widened(options.name);
  traits.serialNumber = Widened(options.uniq);
  traits.vendorId = options.vendorId;
  traits.productId = options.productId;
  // As the kernel states them from the descriptor the simulator gives its device.
  const auto summary =
      ParseReportDescriptor(ReportDescriptor(options.inputSize, options.outputSize));
  // If the generated descriptor does not parse, `caps` keeps the traits' default values.
  if (summary) {
    traits.caps = {summary->inputReportByteLength, summary->outputReportByteLength,
                   summary->usagePage, summary->reportIds};
  }
  return traits;
}

fake::FakeHidDevice::Replier InMemoryReplier(SimOptions options,
                                             std::chrono::steady_clock::time_point start) {
  // The elapsed time is measured anew at each write, so a sweep status follows the wall clock.
  // When ReplyTo has nothing to send, the list stays empty and no input report follows.
  return [options = std::move(options), start](std::span<const std::uint8_t> written) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::vector<fake::Bytes> replies;
    fake::Bytes reply = ReplyTo(options, written, elapsed.count());
    if (!reply.empty()) replies.push_back(std::move(reply));
    return replies;
  };
}

}  // namespace vmd::sim
