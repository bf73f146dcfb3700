// SPDX-License-Identifier: MIT
#pragma once

// The rounds of a stress test: as many as fit in a few seconds, never fewer than a
// floor that still shows the fault the test guards, never more than a ceiling. A
// loaded or small machine runs the floor; a quick one stops at the ceiling.

#include <chrono>

namespace test {

class StressRounds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kBudget{2000};

  StressRounds(long floor, long ceiling) : floor_(floor), ceiling_(ceiling) {}

  // True while another round is to run; counts it.
  bool next() {
    if (done_ >= ceiling_) return false;
    if (done_ >= floor_ && Clock::now() - start_ >= kBudget) return false;
    ++done_;
    return true;
  }
  long done() const { return done_; }

 private:
  long floor_, ceiling_;
  long done_ = 0;
  Clock::time_point start_ = Clock::now();
};

}  // namespace test
