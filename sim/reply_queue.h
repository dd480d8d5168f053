// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replies waiting for their time (--delay) and for the way to the kernel to take them, oldest
// first.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace vmd::sim {

class ReplyQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void Add(std::vector<std::uint8_t> report, int delayMs) {
    replies_.push_back({Clock::now() + std::chrono::milliseconds(delayMs), std::move(report)});
  }
  // The oldest reply when its time has come, else null.
  const std::vector<std::uint8_t>* Due() const {
    if (replies_.empty() || replies_.front().due > Clock::now()) return nullptr;
    return &replies_.front().report;
  }
  void Pop() { replies_.pop_front(); }
  void Clear() { replies_.clear(); }
  std::size_t Size() const { return replies_.size(); }
  // A poll time-out until the oldest reply is due: -1 for none, 0 when it is due now.
  int WaitMs() const {
    if (replies_.empty()) return -1;
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(replies_.front().due - Clock::now())
            .count();
    return wait <= 0 ? 0 : static_cast<int>(wait) + 1;
  }

 private:
  struct Reply {
    Clock::time_point due;
    std::vector<std::uint8_t> report;
  };
  std::deque<Reply> replies_;
};

}  // namespace vmd::sim
