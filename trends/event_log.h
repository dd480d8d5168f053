// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What happened to the driver and the link, event by event: each change of driver state, error
// code, configuration switch, input and output between two status reports, and each connect,
// disconnect and identification. Per error code a count since the start, the last time, and a
// mark that stays until the person acknowledges it, so that an error of one report is never
// missed. Adding is constant time; the oldest events go once the log holds its maximum. Events
// are kept in time order: one given an earlier time than the latest takes the latest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/driver_protocol.h"

namespace vmd::trends {

enum class EventKind { Link, Identification, State, Error, ErrorCleared, Switch, Input, Output };
inline constexpr std::size_t kEventKinds = 8;

std::string_view EventKindName(EventKind kind);

struct Event {
  std::uint64_t sequence = 0;  // 0 for the first event of the run, counting on
  std::int64_t timeMs = 0;     // since the session started
  EventKind kind = EventKind::Link;
  std::string text;            // UTF-8
  std::uint8_t errorCode = 0;  // Error and ErrorCleared: the code
};

struct ErrorStats {
  std::uint64_t count = 0;  // times the error began
  std::int64_t lastMs = 0;  // when it last began
  bool marked = false;      // began since it was last acknowledged
};

// "Short circuit" for error code 1 (the panel's texts), "Error code 9" for a code it has none for.
std::string ErrorName(std::uint8_t code);
// "Run" for driver state 1, "State code 7" for one the panel has no caption for.
std::string DriverStateName(std::uint8_t state);

// Eight hours of a driver whose inputs change every half second, and more.
inline constexpr std::size_t kDefaultEventCapacity = 1'000'000;

class EventLog {
 public:
  explicit EventLog(std::size_t capacity = kDefaultEventCapacity) : capacity_(capacity) {}

  void AddLink(std::int64_t timeMs, EventKind kind, std::string text);
  // Compares `status` with the report before it and logs each difference; the first report after
  // a gap (or at the start) logs the driver state and an error it reports.
  void AddStatus(std::int64_t timeMs, const TDriverStatus& status);
  // The link was lost: the next report is compared with nothing.
  void Gap() { previous_.reset(); }

  // Events still kept, oldest first.
  const std::deque<Event>& Events() const { return events_; }
  // The times of the events of one kind still kept, oldest first: the plot's marks find the
  // columns with an event of a kind from these, without walking the events between.
  const std::deque<std::int64_t>& TimesOf(EventKind kind) const {
    return kindTimes_[static_cast<std::size_t>(kind)];
  }
  std::uint64_t TotalAdded() const { return next_; }
  std::uint64_t Dropped() const { return next_ - events_.size(); }

  const ErrorStats& Stats(std::uint8_t code) const { return stats_[code]; }
  // The codes that occurred so far, ascending.
  std::vector<std::uint8_t> OccurredErrors() const;
  std::size_t MarkedErrors() const;
  void Acknowledge(std::uint8_t code);
  void AcknowledgeAll();
  // Counts up whenever the error counts or marks change, for views that show them.
  std::uint64_t ErrorsVersion() const { return errorsVersion_; }

  // The events kept as CSV (RFC 4180, UTF-8, CR LF): time (ISO 8601 in UTC, from `startUnixMs`,
  // the session's start), kind, errorCode, event.
  void WriteCsv(std::ostream& out, std::int64_t startUnixMs) const;

 private:
  void Add(std::int64_t timeMs, EventKind kind, std::string text, std::uint8_t code = 0);

  std::size_t capacity_;
  std::deque<Event> events_;
  std::array<std::deque<std::int64_t>, kEventKinds> kindTimes_;
  std::uint64_t next_ = 0;
  std::array<ErrorStats, 256> stats_{};
  std::optional<TDriverStatus> previous_;
  std::uint64_t errorsVersion_ = 0;
};

// "2026-12-12T15:11:42.123Z" for milliseconds since 1970 in UTC.
std::string IsoTime(std::int64_t unixMs);

}  // namespace vmd::trends
