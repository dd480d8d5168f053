// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding the driver's replies, as the data handler does for every report.
#include <benchmark/benchmark.h>

#include <vector>

#include "protocol/driver_protocol.h"

namespace vmd {
namespace {

// Data bytes of a 64-byte input report, as the data handler is given them.
std::vector<std::uint8_t> InfoData() {
  auto data = EncodeInfoReply({{"FW 2.3", 1.01f, -1.06f}, {48000, 100, 1000, 3000}});
  data.resize(64, 0);
  return data;
}

std::vector<std::uint8_t> StatusData() {
  auto data = EncodeStatusReply(
      {0x0F, 0x18, 0x3F, 0, 1650, 2500, 0, 1, 45, -1500, 3000, 24123, -300, 1000});
  data.resize(64, 0);
  return data;
}

void BM_DecodeInfoReply(benchmark::State& state) {
  const auto data = InfoData();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeInfoReply(data));
}
BENCHMARK(BM_DecodeInfoReply);

void BM_DecodeStatusReply(benchmark::State& state) {
  const auto data = StatusData();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeStatusReply(data));
}
BENCHMARK(BM_DecodeStatusReply);

void BM_EncodeCommand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(EncodeCommand(CMD_GET_STATUS, 65));
}
BENCHMARK(BM_EncodeCommand);

}  // namespace
}  // namespace vmd
