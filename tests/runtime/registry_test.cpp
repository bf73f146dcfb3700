// SPDX-License-Identifier: MIT
// The slot registry: per-thread values, release order, and stale handles.

#include <thread>
#include <vector>

#include "tests/runtime/runtime_support.h"

namespace {

// Checks the registry by recording the destructor calls it makes. An owner is a handle under which
// each thread keeps its own value; recordDestructor appends a released value to destroyed, so
// comparing that vector shows both which slots went and in what order. The vectors are shared
// without a lock, so tests join their threads before reading them.
std::vector<uint32_t> destroyed;
// The owner that recordDestructor looks up during a release. SetUp does not reset it, so the test
// that sets it puts kNoOwner back.
uint32_t watchedOwner = kNoOwner;
std::vector<uint32_t> valueSeenByDestructor;

void recordDestructor(uint32_t value) {
  destroyed.push_back(value);
  // Runs with the registry lock released: registry calls must work here.
  valueSeenByDestructor.push_back(regGetValue(watchedOwner));
}

class Registry : public test::FreshRuntime {
 protected:
  // Clearing comes after the base SetUp, whose regRelease(true) could run destructors of leftover
  // owners and append to these vectors.
  void SetUp() override {
    FreshRuntime::SetUp();
    destroyed.clear();
    valueSeenByDestructor.clear();
  }
};

TEST_F(Registry, ValuesBelongToTheirThread) {
  uint32_t owner = regCreateOwner(recordDestructor);
  ASSERT_NE(owner, kNoOwner);
  EXPECT_EQ(regGetValue(owner), 0u);
  EXPECT_EQ(regSetValue(owner, 11), 1);
  uint32_t otherSaw = 99;
  std::thread other([&] {
    otherSaw = regGetValue(owner);
    regSetValue(owner, 22);
    test::threadEnds();
  });
  other.join();
  EXPECT_EQ(otherSaw, 0u);
  EXPECT_EQ(destroyed, std::vector<uint32_t>{22}) << "the other thread's exit released its slot";
  EXPECT_EQ(regGetValue(owner), 11u);
  // Destroying the owner also releases the main thread's value, hence 11 after 22.
  EXPECT_EQ(regDestroyOwner(owner), 1);
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{22, 11}));
}

TEST_F(Registry, ReplacingAValueDoesNotDestroyTheOldOne) {
  uint32_t owner = regCreateOwner(recordDestructor);
  regSetValue(owner, 1);
  regSetValue(owner, 2);
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(regGetValue(owner), 2u);
  regDestroyOwner(owner);
  EXPECT_EQ(destroyed, std::vector<uint32_t>{2});
}

TEST_F(Registry, StaleHandlesAreAnsweredWithZero) {
  uint32_t owner = regCreateOwner(recordDestructor);
  regSetValue(owner, 5);
  ASSERT_EQ(regDestroyOwner(owner), 1);
  EXPECT_EQ(regGetValue(owner), 0u);
  EXPECT_EQ(regSetValue(owner, 6), 0);
  EXPECT_EQ(regDestroyOwner(owner), 0);
  EXPECT_FALSE(regOwnerListed(owner));
  EXPECT_EQ(regGetValue(0x12345678), 0u) << "a handle that was never listed";
}

TEST_F(Registry, ReleasesGoNewestFirstAndUnlinkBeforeDestroying) {
  uint32_t older = regCreateOwner(recordDestructor);
  uint32_t newer = regCreateOwner(recordDestructor);
  regSetValue(older, 1);
  regSetValue(newer, 10);
  std::thread other([&] {
    regSetValue(older, 2);
    regSetValue(newer, 3);
    test::threadEnds();
  });
  other.join();
  // The thread's own slots went at its exit, owners from the newest.
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{3, 2}));
  destroyed.clear();
  // The first destructor call is for 10, newer's value, and it looks newer up: reading 0 instead
  // of 10 proves the slot was already out.
  watchedOwner = newer;
  regRelease(true);
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{10, 1}));
  EXPECT_EQ(valueSeenByDestructor[0], 0u) << "the slot was unlinked before its destructor";
  EXPECT_FALSE(regOwnerListed(older));
  EXPECT_FALSE(regOwnerListed(newer));
  watchedOwner = kNoOwner;
}

TEST_F(Registry, AThreadThatNeverUsedItRunsNoDestructorButEmptyOwnersGo) {
  uint32_t empty = regCreateOwner(recordDestructor);
  uint32_t used = regCreateOwner(recordDestructor);
  regSetValue(used, 7);
  regRelease(false);  // this thread's slots: used's value 7 goes
  EXPECT_EQ(destroyed, std::vector<uint32_t>{7});
  EXPECT_FALSE(regOwnerListed(empty));
  // used goes as well, because losing its only slot left it empty.
  EXPECT_FALSE(regOwnerListed(used));

  destroyed.clear();
  uint32_t kept = regCreateOwner(recordDestructor);
  regSetValue(kept, 8);
  uint32_t bare = regCreateOwner(recordDestructor);
  // stranger has no slots, yet its release drops bare, which no thread has a value for; kept
  // survives through the main thread's 8.
  std::thread stranger([] { regRelease(false); });
  stranger.join();
  EXPECT_TRUE(destroyed.empty());
  EXPECT_TRUE(regOwnerListed(kept));
  EXPECT_FALSE(regOwnerListed(bare));
}

TEST_F(Registry, ReleasingAnEmptyRegistryDoesNothing) {
  regRelease(true);
  regRelease(false);
  EXPECT_TRUE(destroyed.empty());
}

TEST_F(Registry, AllocationFailuresAreReported) {
  kernelTestFailAllocation(1);
  EXPECT_EQ(regCreateOwner(nullptr), kNoOwner);
  uint32_t owner = regCreateOwner(nullptr);
  // A failed slot allocation stores nothing and leaves the owner valid, so it can still be
  // destroyed.
  kernelTestFailAllocation(1);
  EXPECT_EQ(regSetValue(owner, 3), 0);
  EXPECT_EQ(regGetValue(owner), 0u);
  EXPECT_EQ(regDestroyOwner(owner), 1);
}

}  // namespace
