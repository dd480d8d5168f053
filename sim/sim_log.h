// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulator's log, one line per event: "<ms since start> <event> [detail]". Events: "created",
// "destroyed" (the device plugged in and unplugged), "out" (an output report received, report ID
// included, exactly as long as it arrived), "in" (a reply sent), "stuck" and "reading" (output
// reports left unread from now on, and read again), "error"; the uhid device also logs the
// kernel's "start", "open", "close" and "stop".

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vmd::sim {

class SimLog {
 public:
  explicit SimLog(std::FILE* file) : file_(file), start_(std::chrono::steady_clock::now()) {}

  std::int64_t ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }

  void Write(std::string_view event, std::string_view detail = {}) {
    std::string line = std::to_string(ElapsedMs()) + " " + std::string(event);
    if (!detail.empty()) line += " " + std::string(detail);
    line += "\n";
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace vmd::sim
