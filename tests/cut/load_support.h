// SPDX-License-Identifier: MIT
#pragma once

// A load through the real module from in-memory files, with the bookkeeping every
// load test checks afterwards.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/cut_files.h"
#include "tests/support/fixtures.h"

namespace test {

class MemoryLoad {
 public:
  host::MemoryFiles files;
  host::CountingIo io{files.table()};
  ThreadContext settings = host::makeSettings(io.table());

  // Loads "img.cut" with rows of width pixels.
  int32_t load(uint32_t width, LoadRun** run = nullptr) {
    run_ = std::make_unique<LoadRun>("img.cut", width, &settings);
    if (run != nullptr) *run = run_.get();
    return run_->run();
  }
  const std::vector<RecordedRow>& rows() const { return run_->rows; }
  LoadRun& last() { return *run_; }

  // Every handle an open gave was closed exactly once, and 0 never.
  void expectBalanced() const {
    EXPECT_EQ(io.opens - io.failedOpens, io.closes);
    for (int32_t h : io.closedHandles) EXPECT_NE(h, 0);
    EXPECT_EQ(files.openCount(), 0);
  }

 private:
  std::unique_ptr<LoadRun> run_;
};

}  // namespace test
