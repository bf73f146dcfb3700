// SPDX-License-Identifier: MIT
// The window services as the module sees them, on the Linux stand-in and under Wine on
// the real window system alike.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/windows_driver.h"

namespace {

// Creates real windows of one test class whose procedure records creation and hot-key messages
// with the thread they arrived on. The fixture registers the class before a test and unregisters
// it afterwards, which succeeds only when no window of the class is left, so tests must destroy
// what they create. Windows and hot keys belong to the thread that made them, and the tests check
// this with a second thread. The last two tests need no window and check the temporary path and
// the atomic counters.
constexpr char kClass[] = "CutTestWindowClass";

struct Seen {
  uint32_t window, message, wparam;
  uint32_t thread;
};
// Guards seen, which the window procedure fills from whichever thread owns the window.
std::mutex seenMutex;
std::vector<Seen> seen;
// What the procedure answers to the create message; -1 makes the creation fail.
std::atomic<int32_t> createResult{0};

// Records the two messages of interest and hands the others to the system's default handling,
// which creation and destruction rely on.
int32_t CUT_STDCALL testProc(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam) {
  if (message == kWmCreate || message == kWmHotkey) {
    std::lock_guard<std::mutex> lock(seenMutex);
    seen.push_back(Seen{window, message, wparam, platformCurrentThreadId()});
    if (message == kWmCreate) return createResult.load();
    return 0;
  }
  return platformDefWindowProc(window, message, wparam, lparam);
}

int count(uint32_t message) {
  std::lock_guard<std::mutex> lock(seenMutex);
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const Seen& s : seen) n += s.message == message;
  return n;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    createResult = 0;
    ASSERT_NE(platformRegisterClass(kClass, testProc, platformMainModule()), 0u);
  }
  // Fails if the test left a window of this class alive.
  void TearDown() override { EXPECT_TRUE(platformUnregisterClass(kClass, platformMainModule())); }

  static uint32_t create() {
    return platformCreateWindow(kWsExTopmost, kClass, kWsPopup, 0, 0, 20, 20, platformMainModule());
  }
};

TEST_F(Windows, AClassRegistersOnce) {
  EXPECT_EQ(platformRegisterClass(kClass, testProc, platformMainModule()), 0u);
}

TEST_F(Windows, CreationSendsCreateBeforeReturningAndFailsOnMinusOne) {
  uint32_t window = create();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(count(kWmCreate), 1);
  EXPECT_TRUE(platformIsWindow(window));
  EXPECT_FALSE(platformUnregisterClass(kClass, platformMainModule())) << "a window still uses it";
  EXPECT_TRUE(platformDestroyWindow(window));
  EXPECT_FALSE(platformIsWindow(window));

  // The create message is still sent, which raises the count to 2, but the caller gets no window.
  createResult = -1;
  EXPECT_EQ(create(), 0u);
  EXPECT_EQ(count(kWmCreate), 2);
}

TEST_F(Windows, AHotKeyCombinationIsHeldOnce) {
  uint32_t first = create(), second = create();
  EXPECT_TRUE(platformRegisterHotKey(first, 555, 0x0003, 0x7A));
  // Another window with the same identifier is still refused, because the clash is over the key
  // combination.
  EXPECT_FALSE(platformRegisterHotKey(second, 555, 0x0003, 0x7A));
  EXPECT_TRUE(platformUnregisterHotKey(first, 555));
  EXPECT_FALSE(platformUnregisterHotKey(first, 555)) << "already gone";
  // Once the first window has given the combination up, the second can take it.
  EXPECT_TRUE(platformRegisterHotKey(second, 555, 0x0003, 0x7A));
  EXPECT_TRUE(platformUnregisterHotKey(second, 555));
  platformDestroyWindow(first);
  platformDestroyWindow(second);
}

// The stages order the two threads: 1 says that the window and its hot key exist, 2 lets the owner
// pump, and 3 says that it has cleaned up.
TEST_F(Windows, WindowsBelongToTheirThreadAndHotKeysReachItOnlyWhenItPumps) {
  std::atomic<uint32_t> window{0};
  std::atomic<int> stage{0};
  std::thread owner([&] {
    uint32_t w = create();
    EXPECT_TRUE(platformRegisterHotKey(w, 555, 0x0002, 0x7B));
    // Stored before the stage moves to 1, so the main thread never reads a window of 0.
    window = w;
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    test::pumpMessages();
    EXPECT_TRUE(platformUnregisterHotKey(w, 555));
    EXPECT_TRUE(platformDestroyWindow(w));
    stage = 3;
  });
  while (stage.load() != 1) std::this_thread::yield();
  EXPECT_FALSE(platformDestroyWindow(window)) << "another thread's window";
  EXPECT_FALSE(platformUnregisterHotKey(window, 555)) << "another thread's hot key";
  EXPECT_TRUE(platformIsWindow(window));
  ASSERT_TRUE(test::pressHotKey(window, 555, 0x0002, 0x7B));
  // The press is already waiting, but in the owner's queue; pumping on this thread must not
  // deliver it.
  test::pumpMessages();
  EXPECT_EQ(count(kWmHotkey), 0) << "only the owning thread's pump delivers it";
  stage = 2;
  while (stage.load() != 3) std::this_thread::yield();
  owner.join();
  std::lock_guard<std::mutex> lock(seenMutex);
  // The creation comes first and the hot key second, and no refused call from the main thread
  // added a message.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].message, static_cast<uint32_t>(kWmHotkey));
  EXPECT_EQ(seen[1].wparam, 555u);
  EXPECT_EQ(seen[1].thread, seen[0].thread) << "delivered on the owner's thread";
}

TEST(Platform, TempPathEndsInASeparatorAndFitsOrFails) {
  char buffer[260];
  uint32_t length = platformTempPath(buffer, sizeof(buffer));
  ASSERT_GT(length, 0u);
  // The length leaves out the terminator, so length - 1 is the last character.
  EXPECT_TRUE(buffer[length - 1] == '/' || buffer[length - 1] == '\\');
  // A buffer that is too small gives 0 and not the length needed.
  EXPECT_EQ(platformTempPath(buffer, 2), 0u);
}

// An iteration adds 2 and takes 1 away, so 8 threads of 10000 rounds leave 80000. A single lost
// update changes the total.
TEST(Platform, InterlockedCountersCountUnderContention) {
  volatile int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        platformInterlockedIncrement(&counter);
        platformInterlockedIncrement(&counter);
        platformInterlockedDecrement(&counter);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
