// SPDX-License-Identifier: MIT
#pragma once

// Helpers for the suites that test the runtime's internals with the module's code
// linked into the test program.

#include <gtest/gtest.h>

#include "filter/exports.h"
#include "runtime/context.h"
#include "runtime/registry.h"
#include "toolkit/imgkernel/imgkernel.h"

namespace test {

// What the loader does when a thread ends. On Linux the platform stand-in calls the
// linked-in entry by itself at thread exit; an executable on Windows gets no thread
// notifications for code linked into it, so the thread says it.
inline void threadEnds() {
#if defined(_WIN32)
  DllMain(nullptr, 3, nullptr);
#endif
}

// Starts every test with no context and no owner alive.
class FreshRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    kernelTestFailAllocation(0);
    regRelease(true);
    ASSERT_EQ(ctxLiveCount(), 0);
    ASSERT_EQ(ctxOwner(), kNoOwner);
    startBlocks_ = kernelTestLiveBlocks();
  }
  void TearDown() override {
    kernelTestFailAllocation(0);
    regRelease(true);
    EXPECT_EQ(ctxLiveCount(), 0);
    EXPECT_EQ(kernelTestLiveBlocks(), startBlocks_) << "kernel blocks leaked";
  }

 private:
  int32_t startBlocks_ = 0;
};

}  // namespace test
