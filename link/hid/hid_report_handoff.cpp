// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/hid/hid_report_handoff.h"

#include <algorithm>

namespace vmd {

HidReportHandoff::HidReportHandoff() : waker_([this] { ServeReady(); }) {}

HidReportHandoff::~HidReportHandoff() = default;

void HidReportHandoff::Ring() { waker_.Ring(); }

void HidReportHandoff::Register(std::shared_ptr<Source> source) {
  sources_.push_back(std::move(source));
}

void HidReportHandoff::Unregister(const Source* source) {
  std::erase_if(sources_, [source](const auto& s) { return s.get() == source; });
}

bool HidReportHandoff::Take(std::span<const std::uint8_t> prefix, std::uint64_t& ticket) {
  std::lock_guard lock(repeatMutex_);
  if (!prefix.empty() && lastValid_ && std::ranges::equal(prefix, lastPrefix_)) return false;
  ticket = ++taken_;
  lastValid_ = false;  // until this report has been handed over
  return true;
}

void HidReportHandoff::HandingOver(std::span<const std::uint8_t> prefix, std::uint64_t ticket) {
  std::lock_guard lock(repeatMutex_);
  // Only the newest report taken can be the last word: one taken after it may still come.
  if (ticket != taken_ || prefix.empty()) return;
  lastPrefix_.assign(prefix.begin(), prefix.end());
  lastValid_ = true;
}

void HidReportHandoff::ServeReady() {
  // Handlers may end threads (and so unregister them) while we go through the list.
  const auto sources = sources_;
  for (const auto& source : sources) source->Serve();
}

}  // namespace vmd
