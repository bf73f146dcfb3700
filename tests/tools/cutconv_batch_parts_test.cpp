// SPDX-License-Identifier: MIT
// The parts of cutconv's batch: the room its jobs share in the address space, and what
// a failure beside other jobs says.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "tools/cutconv/memory_budget.h"
#include "tools/cutconv/report.h"
#include "tools/cutconv/system.h"

namespace {

// Admission into a budget, with threads standing for jobs: what waits is seen waiting
// before what it waits for is given back, so no case depends on timing.
struct Job {
  cutconv::MemoryBudget& budget;
  uint64_t bytes;
  std::atomic<bool> admitted{false}, done{false};
  std::thread thread;
  Job(cutconv::MemoryBudget& b, uint64_t n) : budget(b), bytes(n) {
    thread = std::thread([this] {
      cutconv::MemoryBudget::Hold hold = budget.admit(bytes);
      admitted = true;
      while (!done) std::this_thread::yield();
    });
  }
  void finish() {
    done = true;
    thread.join();
  }
};

void waitUntilWaiting(cutconv::MemoryBudget& budget, unsigned count) {
  while (budget.waiting() != count) std::this_thread::yield();
}

void waitUntilAdmitted(const Job& job) {
  while (!job.admitted) std::this_thread::yield();
}

TEST(MemoryBudget, AJobWaitsUntilItFitsBesideTheRunningOnes) {
  cutconv::MemoryBudget budget(10);
  Job a(budget, 6);
  waitUntilAdmitted(a);
  Job fits(budget, 4);
  waitUntilAdmitted(fits);  // 6 + 4 fit the 10
  Job b(budget, 5);
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(b.admitted);
  a.finish();
  waitUntilAdmitted(b);
  EXPECT_EQ(budget.waiting(), 0u);
  fits.finish();
  b.finish();
}

TEST(MemoryBudget, AJobLargerThanTheBudgetRunsAlone) {
  cutconv::MemoryBudget budget(10);
  Job small(budget, 1);
  waitUntilAdmitted(small);
  Job huge(budget, 25);
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(huge.admitted) << "not beside another";
  small.finish();
  waitUntilAdmitted(huge);
  Job next(budget, 1);
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(next.admitted) << "nothing beside it";
  huge.finish();
  waitUntilAdmitted(next);
  next.finish();
}

TEST(MemoryBudget, JobsAreAdmittedInTheOrderTheyAsk) {
  cutconv::MemoryBudget budget(10);
  Job a(budget, 6);
  waitUntilAdmitted(a);
  Job big(budget, 8);
  waitUntilWaiting(budget, 1);
  Job small(budget, 3);  // would fit beside a, but big asked first
  waitUntilWaiting(budget, 2);
  EXPECT_FALSE(small.admitted);
  a.finish();
  waitUntilAdmitted(big);
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(small.admitted) << "8 + 3 do not fit";
  big.finish();
  waitUntilAdmitted(small);
  small.finish();
}

TEST(MemoryBudget, TwoTruecolourPicturesOf16384SquareDoNotFitA32BitProcessTogether) {
  struct Case {
    uint32_t width, height;
    bool indexed, interlaced;
    uint64_t bytes;
  };
  for (const Case& c : {Case{16384, 16384, false, false, uint64_t{8} << 28},
                        Case{16384, 16384, true, true, uint64_t{4} << 28},
                        Case{100, 10, true, false, 2000}, Case{100, 10, false, true, 16000}}) {
    EXPECT_EQ(cutconv::wholePictureBytes(c.width, c.height, c.indexed, c.interlaced), c.bytes)
        << c.width << " x " << c.height;
  }
  if (sizeof(void*) == 4 && cutconv::sys::addressSpaceLeft() == UINT64_MAX) {
    const uint64_t one = cutconv::wholePictureBytes(16384, 16384, false, false);
    EXPECT_LT(cutconv::MemoryBudget::forThisProcess(), 2 * one);
    EXPECT_GE(cutconv::MemoryBudget::forThisProcess(), uint64_t{1} << 30);
  }
}

// A job that runs out of memory beside others says how to give it more.
TEST(Report, OutOfMemoryBesideOtherJobsSaysToLowerJobs) {
  struct Case {
    bool besideOthers;
    const char* reason;
    bool hint;
  };
  for (const Case& c : {Case{true, "out of memory (the picture needs 2048 MiB)", true},
                        Case{true, "out of memory", true}, Case{false, "out of memory", false},
                        Case{true, "damaged PNG (CRC error)", false}}) {
    cutconv::Report report(false, c.besideOthers);
    report.error("x.png", c.reason);
    const std::string said = report.errText();
    EXPECT_EQ(said.rfind(std::string("cutconv: x.png: ") + c.reason, 0), 0u) << said;
    EXPECT_EQ(said.find("a lower -j") != std::string::npos, c.hint) << said;
  }
}

}  // namespace
