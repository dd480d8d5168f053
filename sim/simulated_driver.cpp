// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/simulated_driver.h"

#ifdef __linux__
#include <pthread.h>
#endif

#include <algorithm>

#include "sim/in_memory_driver.h"

namespace vmd::sim {

// Reads the same steady clock that the stamps are compared against. A reader takes its own
// SteadyNowNs() minus a report's sent stamp to get that report's delay.
std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Stores `ns` as 8 little-endian bytes, so 0x0102 becomes 02 01 00 00 00 00 00 00. A report too
// short to hold them, such as a Short reply, is left as it is rather than grown.
void WriteStamp(std::span<std::uint8_t> report, std::size_t offset, std::int64_t ns) {
  if (report.size() < offset + 8) return;
  const auto value = static_cast<std::uint64_t>(ns);
  for (std::size_t i = 0; i < 8; ++i)
    report[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reverses WriteStamp. It returns 0 when the report cannot hold a stamp at `offset`.
std::int64_t ReadStamp(std::span<const std::uint8_t> report, std::size_t offset) {
  if (report.size() < offset + 8) return 0;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{report[offset + i]} << (8 * i);
  return static_cast<std::int64_t>(value);
}

namespace {

std::int64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

SimOptions DemoDriverOptions(bool changing) {
  SimOptions options;
  options.infoText = "SIM";
  options.scenario = changing ? Scenario::Sweep : Scenario::Fixed;
  options.status = {0x03, 0x00, 0x05, 0, 1650, 2500, 0, 1, 41, 1200, 3000, 24100, 400, 800};
  return options;
}

SimulatedDriver::SimulatedDriver(std::shared_ptr<fake::FakeHidSystem> system, SimOptions options,
                                 int streamPerSecond)
    : options_(std::move(options)), device_(system->Plug(InMemoryTraits(options_), false)) {
  device_->SetKeepWrites(false);  // it runs as long as the demo does; requests_ counts them
  // Runs once for each output report written to the device. When ReplyTo gives nothing, the empty
  // vector returned means no input report is queued. Every reply that is sent is counted in
  // `sent_`, so that the backlog can be measured against ReportsRead().
  device_->SetReplier([this](std::span<const std::uint8_t> written) {
    ++requests_;
    std::vector<fake::Bytes> replies;
    fake::Bytes reply = ReplyTo(options_, written, ElapsedMs(start_));
    if (reply.empty()) return replies;
    ApplyFault(reply);
    WriteStamp(reply, kSentStampOffset, SteadyNowNs());
    ++sent_;
    replies.push_back(std::move(reply));
    return replies;
  });
  // The thread starts last, because Stream uses `device_` and `options_`, which must already be
  // set up.
  if (streamPerSecond > 0)
    stream_ = std::thread([this, streamPerSecond] { Stream(streamPerSecond); });
}

// Joins the stream thread while `device_` still exists.
SimulatedDriver::~SimulatedDriver() { StopStream(); }

// The code is stored before the count. A thread that sees the new count in ApplyFault therefore
// also sees the new code.
void SimulatedDriver::InjectFault(std::uint8_t code, int reports) {
  faultCode_ = code;
  faultReports_ = reports;
}

void SimulatedDriver::ApplyFault(std::vector<std::uint8_t>& report) {
  constexpr std::size_t kStatusAt = 2;  // report ID, then the reply's code
  // Only full-length status replies are changed. Byte 1 is the reply's code.
  if (report.size() < kStatusAt + sizeof(TDriverStatus) || report[1] != CMD_GET_STATUS) return;
  // Each status report takes one unit of the burst while the count is above zero. The replier and
  // the stream thread together therefore fault exactly `reports` reports, and the count never goes
  // below zero.
  int due = faultReports_.load();
  do {
    if (due <= 0) return;
  } while (!faultReports_.compare_exchange_weak(due, due - 1));
  const std::span<std::uint8_t, sizeof(TDriverStatus)> bytes(report.data() + kStatusAt,
                                                             sizeof(TDriverStatus));
  TDriverStatus status = DecodeStatus(bytes);
  status.driverState = 2;  // Error
  status.errorCode = faultCode_;
  status.outputs |= 0x08;  // the error output
  status.currentAct = options_.limits.currentMax;
  const std::vector<std::uint8_t> wire = EncodeStatus(status);
  std::copy(wire.begin(), wire.end(), bytes.begin());
}

// `stop_` is checked only once per period, so the join can wait up to one period.
void SimulatedDriver::StopStream() {
  stop_ = true;
  if (stream_.joinable()) stream_.join();
}

std::vector<std::uint8_t> SimulatedDriver::StatusReport() {
  const std::uint8_t request[] = {HID_OUTPUT_REPORT_ID, CMD_GET_STATUS};
  return ReplyTo(options_, request, ElapsedMs(start_));
}

void SimulatedDriver::Stream(int perSecond) {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "sim-stream");  // told apart from the monitor's threads
#endif
  // For example, 100 reports a second gives 10,000,000 ns.
  const auto period = std::chrono::nanoseconds(1'000'000'000 / perSecond);
  // Sleeping until an absolute time keeps the rate free of drift. After a late wake-up, the
  // following sleeps return at once until the stream has caught up.
  auto next = std::chrono::steady_clock::now();
  while (!stop_) {
    next += period;
    std::this_thread::sleep_until(next);
    const std::uint64_t sent = sent_;
    const std::uint64_t read = device_->ReportsRead();
    // The backlog is sampled before this report is counted.
    const std::uint64_t waiting = sent > read ? sent - read : 0;
    if (waiting > backlogMax_) backlogMax_ = waiting;  // the only writer besides the reset
    fake::Bytes report = StatusReport();
    ApplyFault(report);
    WriteStamp(report, kSentStampOffset, SteadyNowNs());
    ++sent_;
    device_->SendInput(std::move(report));
  }
}

}  // namespace vmd::sim
