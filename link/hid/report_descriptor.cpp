// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/report_descriptor.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace vmd {
namespace {

// Item tags (HID 1.11, 6.2.2): main items, then global items.
enum : std::uint8_t {
  // Walks a HID report descriptor item by item and keeps only the global state that sizes reports:
  // usage page, report size, count and ID, plus a Push/Pop stack. For each report kind and ID it
  // sums the bits of every Input, Output and Feature item. The parse ends with nothing on any of
  // these: an item running past the end, a Pop with nothing pushed, a Push deeper than the stack,
  // a report ID out of range, or a report too long. Each kind's length is taken from its longest
  // report ID, plus one byte.
  kTypeMain = 0,
  kTypeGlobal = 1,
  kMainInput = 0x8,
  kMainOutput = 0x9,
  kMainCollection = 0xA,
  kMainEndCollection = 0xC,
  kMainFeature = 0xB,
  kGlobalUsagePage = 0x0,
  kGlobalReportSize = 0x7,
  kGlobalReportId = 0x8,
  kGlobalReportCount = 0x9,
  kGlobalPush = 0xA,
  kGlobalPop = 0xB,
  kLongItemPrefix = 0xFE,
};

// A Push beyond this many saved states rejects the descriptor instead of growing the fixed stack.
constexpr std::size_t kMaxPushDepth = 32;
// Report lengths are 16-bit in the HID capabilities; anything longer cannot be stated.
constexpr std::uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;

constexpr std::uint32_t kApplicationCollection = 1;

struct Globals {
  std::uint32_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;
};

// Item data is little-endian and 0 to 4 bytes long: {0x34, 0x12} gives 0x1234, and no data gives
// 0. Values are never sign-extended.
std::uint32_t UnsignedData(std::span<const std::uint8_t> data) {
  std::uint32_t value = 0;
  for (std::size_t i = data.size(); i > 0; --i) value = (value << 8) | data[i - 1];
  return value;
}

}  // namespace

std::optional<ReportDescriptorSummary> ParseReportDescriptor(
    std::span<const std::uint8_t> descriptor) {
  Globals globals;
  std::array<Globals, kMaxPushDepth> stack{};
  std::size_t depth = 0;
  bool usesReportIds = false;
  std::bitset<256> reportIds;
  std::uint16_t firstUsagePage = 0;
  bool applicationSeen = false;
  std::size_t collectionDepth = 0;
  // Bits per (kind, report ID); kinds 0 input, 1 output, 2 feature.
  std::map<std::pair<int, std::uint32_t>, std::uint64_t> bits;

  std::size_t pos = 0;
  while (pos < descriptor.size()) {
    const std::uint8_t prefix = descriptor[pos];
    // A long item's data length is its second byte, so it is skipped whole without looking at its
    // tag.
    if (prefix == kLongItemPrefix) {
      // Long item: prefix, data size, tag, data. No long item affects report sizes.
      if (descriptor.size() - pos < 3) return std::nullopt;
      const std::size_t dataSize = descriptor[pos + 1];
      if (descriptor.size() - pos - 3 < dataSize) return std::nullopt;
      pos += 3 + dataSize;
      continue;
    }
    // A short item's prefix holds the size code in bits 0-1 (code 3 means 4 bytes), the type in
    // bits 2-3 and the tag in bits 4-7. For example, 0x75 is a global Report Size with one data
    // byte.
    const std::size_t sizeCode = prefix & 0x3u;
    const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
    // The loop keeps pos below the size, so this subtraction cannot wrap.
    if (descriptor.size() - pos - 1 < dataSize) return std::nullopt;
    const auto type = static_cast<std::uint8_t>((prefix >> 2) & 0x3u);
    const auto tag = static_cast<std::uint8_t>(prefix >> 4);
    const std::uint32_t value = UnsignedData(descriptor.subspan(pos + 1, dataSize));
    pos += 1 + dataSize;

    if (type == kTypeMain && tag == kMainCollection) {
      // The usage page in force for the first top-level application collection; a usage of its
      // own with a page (a 4-byte usage) is not looked at.
      if (collectionDepth++ == 0 && value == kApplicationCollection && !applicationSeen) {
        applicationSeen = true;
        firstUsagePage = static_cast<std::uint16_t>(globals.usagePage & 0xFFFFu);
      }
    } else if (type == kTypeMain && tag == kMainEndCollection) {
      // An unmatched End Collection is ignored rather than rejected.
      if (collectionDepth > 0) --collectionDepth;
    } else if (type == kTypeMain) {
      const int kind = tag == kMainInput     ? 0
                       : tag == kMainOutput  ? 1
                       : tag == kMainFeature ? 2
                                             : -1;
      if (kind < 0) continue;
      // Items that come before any Report ID item are totalled under ID 0.
      std::uint64_t& total = bits[{kind, globals.reportId}];
      // Multiplying in 64 bits keeps two 32-bit values from overflowing.
      total += std::uint64_t{globals.reportSize} * globals.reportCount;
      // The limit is 0xFFFE times 8, or 524272 bits. Rounded up that is 65534 bytes, and the added
      // byte makes 65535, which still fits in 16 bits.
      if (total > kMaxReportBits) return std::nullopt;
    } else if (type == kTypeGlobal) {
      switch (tag) {
        case kGlobalUsagePage:
          globals.usagePage = value;
          break;
        case kGlobalReportSize:
          globals.reportSize = value;
          break;
        case kGlobalReportCount:
          globals.reportCount = value;
          break;
        case kGlobalReportId:
          if (value == 0 || value > 255) return std::nullopt;
          globals.reportId = value;
          usesReportIds = true;
          reportIds.set(value);
          break;
        case kGlobalPush:
          if (depth == kMaxPushDepth) return std::nullopt;
          stack[depth++] = globals;
          break;
        case kGlobalPop:
          if (depth == 0) return std::nullopt;
          // Pop restores all four globals, report ID included, but IDs already set in reportIds
          // stay set.
          globals = stack[--depth];
          break;
        default:
          break;
      }
    }
    // Local and reserved items do not change report sizes.
  }

  ReportDescriptorSummary summary;
  summary.usesReportIds = usesReportIds;
  summary.reportIds = reportIds;
  summary.usagePage = firstUsagePage;
  for (const auto& [key, total] : bits) {
    // A kind whose items add up to no bits keeps length 0.
    if (total == 0) continue;
    // Example: Report Size 8 times Count 64 is 512 bits, or 64 bytes, plus the ID byte gives 65;
    // 12 bits gives 2 + 1 = 3. The extra byte is added even when no report IDs are used.
    const std::size_t length = static_cast<std::size_t>((total + 7) / 8) + 1;
    std::size_t& slot = key.first == 0   ? summary.inputReportByteLength
                        : key.first == 1 ? summary.outputReportByteLength
                                         : summary.featureReportByteLength;
    // When there are several report IDs, the longest report of each kind sets that kind's length.
    slot = std::max(slot, length);
  }
  return summary;
}

}  // namespace vmd
