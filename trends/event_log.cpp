// SPDX-License-Identifier: GPL-3.0-or-later
#include "trends/event_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "display/status_panel.h"
#include "records/text_escape.h"

namespace vmd::trends {
namespace {

// The panel's caption without the blanks that pad it ("Error: " gives "Error:").
std::string Trimmed(const std::string& text) {
  // An empty or all-blank text gives an empty string; otherwise the span from the first to the
  // last non-blank character is kept, so blanks inside the caption stay.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// One named bit of a status byte: SignalText joins its name and meaning into an event's text.
struct Signal {
  const char* name;
  const char* meaning;
};

// Entry i describes bit i of the status's switches byte, so AddStatus compares bit i of two
// reports and names the change with entry i; the order of the entries is the bit order.
constexpr std::array<Signal, 6> kSwitches{{{"S1", "potentiometer internal"},
                                           {"S2", "current limit by potentiometer"},
                                           {"S3", "soft start"},
                                           {"S4", "brake"},
                                           {"S5", "limit input level"},
                                           {"S6", "auto reverse"}}};
// Entry i describes bit i of the status's inputs byte, in the same way as the switches.
constexpr std::array<Signal, 4> kInputs{{{"IN1", "enable"},
                                         {"IN2", "direction"},
                                         {"IN3", "limit positive"},
                                         {"IN4", "limit negative"}}};
// The outputs are bits 3 and 4 of their byte.
constexpr std::array<Signal, 2> kOutputs{{{"OUT1", "error"}, {"OUT2", "current limit"}}};
// AddStatus adds this to an entry's index in kOutputs to find its bit: OUT1 reads bit 3 and OUT2
// bit 4.
constexpr unsigned kFirstOutputBit = 3;

// Shifts the wanted bit down and masks it: bits 0x18 with index 3 gives 0x18 >> 3 = 3, and 3 & 1 =
// 1, so true.
bool Bit(std::uint8_t bits, unsigned index) {
  return ((static_cast<unsigned>(bits) >> index) & 1U) != 0;
}

// SignalText("Input", kInputs[1], true) gives "Input IN2 (direction) ON".
std::string SignalText(const char* what, const Signal& signal, bool on) {
  return std::string(what) + " " + signal.name + " (" + signal.meaning + ") " + (on ? "ON" : "OFF");
}

}  // namespace

// These names fill the kind column of WriteCsv's output.
std::string_view EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::Link:
      return "link";
    case EventKind::Identification:
      return "identification";
    case EventKind::State:
      return "state";
    case EventKind::Error:
      return "error";
    case EventKind::ErrorCleared:
      return "errorCleared";
    case EventKind::Switch:
      return "switch";
    case EventKind::Input:
      return "input";
    case EventKind::Output:
      return "output";
  }
  // A value outside the listed kinds gets an empty name.
  return "";
}

namespace {

// The names of all 256 codes, made once from the panel's texts.
std::string MakeErrorName(std::uint8_t code) {
  // Builds a status that holds only this code and asks the panel how it would show it; code 0 is
  // named "None" whatever the panel gives, and a code the panel has no error text for gets a
  // numbered name.
  TDriverStatus status;
  status.errorCode = code;
  const PanelContent panel = StatusPanelContent(status, TDriverLimits{}, ".");
  if (code == 0) return "None";
  if (!panel.driverError) return "Error code " + std::to_string(code);
  return Trimmed(*panel.driverError);
}

// As for errors, but the name is the panel's state caption, trimmed and without a trailing colon:
// a caption "  Run:  " gives "Run".
std::string MakeDriverStateName(std::uint8_t state) {
  TDriverStatus status;
  status.driverState = state;
  const PanelContent panel = StatusPanelContent(status, TDriverLimits{}, ".");
  if (!panel.driverState) return "State code " + std::to_string(state);
  std::string caption = Trimmed(panel.driverState->caption);
  if (!caption.empty() && caption.back() == ':') caption.pop_back();
  return caption;
}

// Each maker gets its own table of all 256 names, filled on the first call, so the panel is asked
// once per code; a uint8_t code always indexes inside it.
template <std::string (*Make)(std::uint8_t)>
const std::string& NameOf(std::uint8_t code) {
  static const std::array<std::string, 256> names = [] {
    std::array<std::string, 256> all;
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = Make(static_cast<std::uint8_t>(i));
    return all;
  }();
  return names[code];
}

}  // namespace

std::string ErrorName(std::uint8_t code) { return NameOf<MakeErrorName>(code); }

std::string DriverStateName(std::uint8_t state) { return NameOf<MakeDriverStateName>(state); }

// Add keeps events_ and each deque of kindTimes_ in the same order, so the front of events_ has
// its time at the front of its kind's deque.
void EventLog::Add(std::int64_t timeMs, EventKind kind, std::string text, std::uint8_t code) {
  // In time order, whatever the clock did: the plot finds events by their time.
  if (!events_.empty()) timeMs = std::max(timeMs, events_.back().timeMs);
  // With no room nothing is kept, but the sequence still counts, so TotalAdded grows and Dropped
  // equals it.
  if (capacity_ == 0) {
    ++next_;
    return;
  }
  // When full, the oldest event and its time in its kind's deque go together, keeping the two in
  // step.
  if (events_.size() == capacity_) {
    kindTimes_[static_cast<std::size_t>(events_.front().kind)].pop_front();
    events_.pop_front();
  }
  // The clamped time is stored, so each kind's times stay ascending for MarkEvents' binary
  // searches.
  kindTimes_[static_cast<std::size_t>(kind)].push_back(timeMs);
  events_.push_back(Event{next_++, timeMs, kind, std::move(text), code});
}

void EventLog::AddLink(std::int64_t timeMs, EventKind kind, std::string text) {
  Add(timeMs, kind, std::move(text));
}

// `before` is copied before previous_ takes the new status; a report after Gap compares with a
// default status but is treated as first.
void EventLog::AddStatus(std::int64_t timeMs, const TDriverStatus& status) {
  const TDriverStatus before = previous_.value_or(TDriverStatus{});
  const bool first = !previous_;
  previous_ = status;

  if (first || status.driverState != before.driverState)
    Add(timeMs, EventKind::State, "Driver state " + DriverStateName(status.driverState));
  // A first report logs only a nonzero error. Later, a change from 5 to 7 logs the end of 5 and
  // then 7; from 5 to 0 only the end of 5; from 0 to 7 only 7.
  if ((first && status.errorCode != 0) || (!first && status.errorCode != before.errorCode)) {
    if (!first && before.errorCode != 0)
      Add(timeMs, EventKind::ErrorCleared, "Error ended: " + ErrorName(before.errorCode),
          before.errorCode);
    if (status.errorCode != 0) {
      // Stats are kept only for nonzero codes; lastMs takes the time as passed in, before Add's
      // clamp.
      ErrorStats& stats = stats_[status.errorCode];
      ++stats.count;
      stats.lastMs = timeMs;
      stats.marked = true;
      // Lets views that show counts and marks see that they changed.
      ++errorsVersion_;
      Add(timeMs, EventKind::Error, "Error: " + ErrorName(status.errorCode), status.errorCode);
    }
  }
  if (first) return;  // the boxes' first state is no change
  // Each switch bit that differs from the report before gives one event.
  for (unsigned i = 0; i < kSwitches.size(); ++i) {
    if (Bit(status.switches, i) != Bit(before.switches, i))
      Add(timeMs, EventKind::Switch, SignalText("Switch", kSwitches[i], Bit(status.switches, i)));
  }
  for (unsigned i = 0; i < kInputs.size(); ++i) {
    if (Bit(status.inputs, i) != Bit(before.inputs, i))
      Add(timeMs, EventKind::Input, SignalText("Input", kInputs[i], Bit(status.inputs, i)));
  }
  for (unsigned i = 0; i < kOutputs.size(); ++i) {
    const unsigned bit = kFirstOutputBit + i;
    if (Bit(status.outputs, bit) != Bit(before.outputs, bit))
      Add(timeMs, EventKind::Output, SignalText("Output", kOutputs[i], Bit(status.outputs, bit)));
  }
}

// Code 0 is skipped: AddStatus never counts it.
std::vector<std::uint8_t> EventLog::OccurredErrors() const {
  std::vector<std::uint8_t> codes;
  for (std::size_t code = 1; code < stats_.size(); ++code)
    if (stats_[code].count > 0) codes.push_back(static_cast<std::uint8_t>(code));
  return codes;
}

// Counts codes that are marked, not how often they began.
std::size_t EventLog::MarkedErrors() const {
  std::size_t marked = 0;
  for (const ErrorStats& stats : stats_) marked += stats.marked ? 1 : 0;
  return marked;
}

// The version counts up even when the code was not marked.
void EventLog::Acknowledge(std::uint8_t code) {
  stats_[code].marked = false;
  ++errorsVersion_;
}

void EventLog::AcknowledgeAll() {
  for (ErrorStats& stats : stats_) stats.marked = false;
  ++errorsVersion_;
}

// Flooring to days keeps the time of day in 0..86399999 for times before 1970 too: -1 gives the
// day 1969-12-31 and 23:59:59.999.
std::string IsoTime(std::int64_t unixMs) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds{unixMs}};
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{time - day};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()),
                static_cast<long long>(clock.subseconds().count()));
  return buffer;
}

// One line per kept event, oldest first; the time is the session start plus the event's time.
void EventLog::WriteCsv(std::ostream& out, std::int64_t startUnixMs) const {
  out << "time,kind,errorCode,event\r\n";
  for (const Event& event : events_) {
    out << IsoTime(startUnixMs + event.timeMs) << ',' << EventKindName(event.kind) << ',';
    // Only error events fill the errorCode column; unsigned{} writes the code as a number, not a
    // character.
    if (event.kind == EventKind::Error || event.kind == EventKind::ErrorCleared)
      out << unsigned{event.errorCode};
    // Identification texts come from the device.
    out << ',' << records::CsvString(event.text, true) << "\r\n";
  }
}

}  // namespace vmd::trends
