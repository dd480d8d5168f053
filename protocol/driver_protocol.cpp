// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/driver_protocol.h"

#include <algorithm>
#include <cmath>

namespace vmd {
namespace {

// Encodes and decodes the driver's reports field by field in little-endian byte order, independent
// of the host's layout. Commands are framed behind the output report ID at a fixed report length.
// Info replies place a signed-hundredths version byte, a text field, the hardware version and the
// limits at fixed offsets. Status replies are the command byte followed by the status fields.
// Decoders check the length and the command byte first and return nothing on a mismatch.
template <typename T>
T ReadLittleEndian(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint64_t value = 0;
  // Example: bytes {0x34, 0x12} read as uint16 give 0x1234. Reading FF FF FF FF as int32 keeps the
  // low 32 bits and converts them to -1.
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
  return static_cast<T>(value);
}

template <typename T>
void WriteLittleEndian(std::vector<std::uint8_t>& out, T value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Where the info reply's fields stand in D0...
constexpr std::size_t kInfoTextOffset = 2;
// The text field spans offsets 2 to 10, so the hardware version follows at 11.
constexpr std::size_t kInfoTextBytes = 9;
constexpr std::size_t kHardwareVersionOffset = 11;
constexpr std::size_t kLimitsOffset = 12;

}  // namespace

// The byte is a signed count of hundredths: 0x64 (100) decodes to 1.00 and 0x96 (-106) decodes to
// -1.06.
float DecodeVersion(std::uint8_t byte) {
  return static_cast<float>(static_cast<std::int8_t>(byte) * 0.01);
}

std::uint8_t EncodeVersion(float version) {
  if (std::isnan(version)) return 0;
  // Rounding to hundredths and clamping keeps the value in a signed byte: 1.234 becomes 123, and
  // 2.0 becomes 200, clamped to 127 (1.27).
  const double hundredths =
      std::clamp(std::round(static_cast<double>(version) * 100.0), -128.0, 127.0);
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(hundredths));
}

std::vector<std::uint8_t> FramedReport(std::uint8_t reportId, std::span<const std::uint8_t> payload,
                                       std::size_t reportLength) {
  std::vector<std::uint8_t> report(reportLength, 0);
  if (reportLength == 0) return report;
  report[0] = reportId;
  // A payload longer than the report is cut. With length 1 only the report ID is sent, and unused
  // bytes stay 0.
  const std::size_t fits = std::min(payload.size(), reportLength - 1);
  std::copy_n(payload.begin(), fits, report.begin() + 1);
  return report;
}

std::vector<std::uint8_t> EncodeReport(std::span<const std::uint8_t> payload,
                                       std::size_t reportLength) {
  return FramedReport(HID_OUTPUT_REPORT_ID, payload, reportLength);
}

std::vector<std::uint8_t> EncodeCommand(std::uint8_t command, std::size_t reportLength) {
  const std::uint8_t payload[] = {command};
  return EncodeReport(payload, reportLength);
}

std::optional<InfoReply> DecodeInfoReply(std::span<const std::uint8_t> data) {
  if (data.size() < kInfoReplyDataBytes || data[0] != CMD_GET_INFO) return std::nullopt;
  InfoReply reply;
  reply.info.deviceVersion = DecodeVersion(data[1]);
  const auto text = data.subspan(kInfoTextOffset);
  const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
  reply.info.infoText.assign(text.begin(), end);
  reply.info.hardwareVersion = DecodeVersion(data[kHardwareVersionOffset]);
  // The limits start at offset 12, right after the hardware version byte.
  reply.limits = DecodeLimits(data.subspan<kLimitsOffset, sizeof(TDriverLimits)>());
  return reply;
}

std::optional<TDriverStatus> DecodeStatusReply(std::span<const std::uint8_t> data) {
  if (data.size() < kStatusReplyDataBytes || data[0] != CMD_GET_STATUS) return std::nullopt;
  return DecodeStatus(data.subspan<1, sizeof(TDriverStatus)>());
}

std::size_t StatusReplyPrefix(std::span<const std::uint8_t> report) {
  constexpr std::size_t kPrefix = 1 + kStatusReplyDataBytes;
  // The report here still carries its report ID byte, so the reply data starts at offset 1. The
  // prefix is counted only when that data decodes as a status reply.
  if (report.size() < kPrefix || !DecodeStatusReply(report.subspan(1))) return 0;
  return kPrefix;
}

TDriverLimits DecodeLimits(std::span<const std::uint8_t, sizeof(TDriverLimits)> bytes) {
  TDriverLimits limits;
  // Limits layout: supplyMax in bytes 0-3, then temperatureMax, pwmMax and currentMax at 4, 6 and
  // 8, for 10 bytes in all.
  limits.supplyMax = ReadLittleEndian<std::uint32_t>(bytes, 0);
  limits.temperatureMax = ReadLittleEndian<std::uint16_t>(bytes, 4);
  limits.pwmMax = ReadLittleEndian<std::uint16_t>(bytes, 6);
  limits.currentMax = ReadLittleEndian<std::uint16_t>(bytes, 8);
  return limits;
}

TDriverStatus DecodeStatus(std::span<const std::uint8_t, sizeof(TDriverStatus)> bytes) {
  TDriverStatus status;
  status.inputs = bytes[0];
  status.outputs = bytes[1];
  status.switches = bytes[2];
  status.reserved = bytes[3];
  status.potentiometer = ReadLittleEndian<std::uint16_t>(bytes, 4);
  status.analogInput = ReadLittleEndian<std::uint16_t>(bytes, 6);
  status.errorCode = bytes[8];
  status.driverState = bytes[9];
  status.temperature = ReadLittleEndian<std::uint16_t>(bytes, 10);
  // The signed fields come from the same unsigned bytes, so two's-complement values read back as
  // negatives.
  status.currentAct = ReadLittleEndian<std::int32_t>(bytes, 12);
  status.currentLimit = ReadLittleEndian<std::int32_t>(bytes, 16);
  status.supplyVoltage = ReadLittleEndian<std::uint32_t>(bytes, 20);
  status.pwmAct = ReadLittleEndian<std::int16_t>(bytes, 24);
  status.pwmLimit = ReadLittleEndian<std::int16_t>(bytes, 26);
  return status;
}

std::vector<std::uint8_t> EncodeInfoReply(const InfoReply& reply) {
  // Zero-filling leaves a text shorter than nine bytes terminated inside its field.
  std::vector<std::uint8_t> data(kInfoReplyDataBytes, 0);
  data[0] = CMD_GET_INFO;
  data[1] = EncodeVersion(reply.info.deviceVersion);
  const std::string& text = reply.info.infoText;
  // The text is cut at nine bytes; a nine-byte text fills the field with no zero after it.
  std::copy_n(text.begin(), std::min(text.size(), kInfoTextBytes), data.begin() + kInfoTextOffset);
  data[kHardwareVersionOffset] = EncodeVersion(reply.info.hardwareVersion);
  const auto limits = EncodeLimits(reply.limits);
  std::copy(limits.begin(), limits.end(), data.begin() + kLimitsOffset);
  return data;
}

std::vector<std::uint8_t> EncodeStatusReply(const TDriverStatus& status) {
  // The status reply is the command byte followed by the encoded status, matching
  // DecodeStatusReply's offset of 1.
  std::vector<std::uint8_t> data{CMD_GET_STATUS};
  const auto bytes = EncodeStatus(status);
  data.insert(data.end(), bytes.begin(), bytes.end());
  return data;
}

std::vector<std::uint8_t> EncodeLimits(const TDriverLimits& limits) {
  std::vector<std::uint8_t> out;
  WriteLittleEndian(out, limits.supplyMax);
  WriteLittleEndian(out, limits.temperatureMax);
  WriteLittleEndian(out, limits.pwmMax);
  WriteLittleEndian(out, limits.currentMax);
  return out;
}

std::vector<std::uint8_t> EncodeStatus(const TDriverStatus& status) {
  std::vector<std::uint8_t> out{status.inputs, status.outputs, status.switches, status.reserved};
  WriteLittleEndian(out, status.potentiometer);
  WriteLittleEndian(out, status.analogInput);
  out.push_back(status.errorCode);
  out.push_back(status.driverState);
  WriteLittleEndian(out, status.temperature);
  WriteLittleEndian(out, status.currentAct);
  WriteLittleEndian(out, status.currentLimit);
  WriteLittleEndian(out, status.supplyVoltage);
  WriteLittleEndian(out, status.pwmAct);
  WriteLittleEndian(out, status.pwmLimit);
  return out;
}

}  // namespace vmd
