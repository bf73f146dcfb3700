// SPDX-License-Identifier: MIT
// The hot-key window of a thread context.

#include "runtime/hotkey.h"

#include <thread>

#include "abi/bytes.h"
#include "abi/status.h"
#include "platform/platform.h"
#include "runtime/context.h"
#include "tests/runtime/runtime_support.h"
#include "tests/support/windows_driver.h"

namespace {

// Drives hotkeySet through installs, presses, removals and failures, then checks what the callback
// received and what the context holds, read as raw words at offsets 0x164 to 0x174. onPress copies
// its arguments into the shared presses record and returns the answer stored there, which decides
// whether the hot key lives on. The window-class tests instead release contexts with regRelease
// and look at whether the class stays registered.
constexpr uint32_t kCtrlAlt = 0x0003;
constexpr int32_t kF11 = 0x7A;

struct Presses {
  int count = 0;
  int32_t key = 0;
  uint32_t modifiers = 0, user = 0;
  // Returned by onPress. The default 1 keeps the hot key installed; a test that needs it to end
  // stores another value before pressing.
  int32_t answer = 1;
};
Presses presses;

int32_t CUT_STDCALL onPress(int32_t key, uint32_t modifiers, uint32_t user) {
  ++presses.count;
  presses.key = key;
  presses.modifiers = modifiers;
  presses.user = user;
  return presses.answer;
}

class Hotkey : public test::FreshRuntime {
 protected:
  // presses is global, so without the reset one test's count and answer would carry over into the
  // next.
  void SetUp() override {
    FreshRuntime::SetUp();
    presses = Presses{};
  }
  // Reads the handle stored in the calling thread's context; 0 means no window. ctxCurrent()
  // creates the context if the thread has none yet.
  static uint32_t window() { return load32(ctxCurrent(), 0x164); }
  // Looks the window up at each press, so after a reinstall the message goes to the new one.
  // Pumping here lets the callback run before the caller's checks.
  static void press() {
    test::pressHotKey(window(), kHotkeyId, kCtrlAlt, kF11);
    test::pumpMessages();
  }
};

TEST_F(Hotkey, InstallPressAndRemove) {
  ASSERT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 0xABCD), SUCCESS);
  uint32_t w = window();
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(platformIsWindow(w));
  press();
  EXPECT_EQ(presses.count, 1);
  EXPECT_EQ(presses.key, kF11);
  EXPECT_EQ(presses.modifiers, kCtrlAlt);
  EXPECT_EQ(presses.user, 0xABCDu);
  press();
  EXPECT_EQ(presses.count, 2) << "a callback result of 1 keeps the hot key";

  // A key of 0 removes even with a callback given; further down, a null callback asks for removal
  // even with a real key.
  EXPECT_EQ(hotkeySet(ctxCurrent(), 0, 0, onPress, 0), SUCCESS);
  EXPECT_EQ(window(), 0u);
  EXPECT_FALSE(platformIsWindow(w));
  uint8_t* context = ctxCurrent();
  EXPECT_EQ(static_cast<int32_t>(load32(context, 0x168)), kF11) << "fields kept after removal";
  EXPECT_EQ(load32(context, 0x16c), kCtrlAlt);
  EXPECT_NE(load32(context, 0x170), 0u);
  EXPECT_EQ(load32(context, 0x174), 0xABCDu);
  EXPECT_EQ(hotkeySet(ctxCurrent(), kF11, 0, nullptr, 0), ERROR_HOTKEY_REMOVE)
      << "nothing left to remove";
}

TEST_F(Hotkey, ACallbackResultOtherThanOneEndsIt) {
  for (int32_t answer : {0, 2, -1}) {
    SCOPED_TRACE(answer);
    presses.count = 0;
    ASSERT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 0), SUCCESS);
    uint32_t w = window();
    presses.answer = answer;
    press();
    EXPECT_EQ(presses.count, 1);
    EXPECT_FALSE(platformIsWindow(w));
    // The field still holds w although the window is gone, so the removal below fails with
    // ERROR_HOTKEY_REMOVE.
    EXPECT_EQ(window(), w) << "the window procedure does not touch the context";
    EXPECT_EQ(hotkeySet(ctxCurrent(), 0, 0, nullptr, 0), ERROR_HOTKEY_REMOVE);
    EXPECT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 0), SUCCESS)
        << "a later install replaces the handle";
    EXPECT_NE(window(), w);
    hotkeySet(ctxCurrent(), 0, 0, nullptr, 0);
  }
}

TEST_F(Hotkey, InstallingAgainReplacesTheOldWindowAndItsKey) {
  ASSERT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 1), SUCCESS);
  uint32_t old = window();
  // The same combination registers again only if the old one was unregistered first.
  ASSERT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 2), SUCCESS);
  EXPECT_FALSE(platformIsWindow(old));
  press();
  EXPECT_EQ(presses.user, 2u);
  hotkeySet(ctxCurrent(), 0, 0, nullptr, 0);
}

TEST_F(Hotkey, ANegativeKeyMakesAWindowWithoutAHotKey) {
  ASSERT_EQ(hotkeySet(ctxCurrent(), -5, kCtrlAlt, onPress, 0), SUCCESS);
  EXPECT_TRUE(platformIsWindow(window()));
  EXPECT_EQ(hotkeySet(ctxCurrent(), 0, 0, nullptr, 0), ERROR_HOTKEY_REMOVE)
      << "there was no registration to undo";
  EXPECT_EQ(window(), 0u);
}

TEST_F(Hotkey, ATakenCombinationFailsToInstallAndKeepsTheFields) {
  // Creating the context registers the window class that holder needs.
  ASSERT_NE(ctxCurrent(), nullptr);
  uint32_t holder = platformCreateWindow(kWsExTopmost, kHotkeyClassName, kWsPopup, 0, 0, 20, 20,
                                         platformMainModule());
  ASSERT_NE(holder, 0u);
  ASSERT_TRUE(platformRegisterHotKey(holder, 1, kCtrlAlt, kF11));
  // holder owns the combination, so the install fails and leaves no window handle, yet the user
  // value 9 stays stored.
  EXPECT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 9), ERROR_HOTKEY_CREATE);
  EXPECT_EQ(window(), 0u);
  EXPECT_EQ(load32(ctxCurrent(), 0x174), 9u);
  platformUnregisterHotKey(holder, 1);
  platformDestroyWindow(holder);
}

TEST_F(Hotkey, OtherIdentifiersAreAnsweredWithZeroAndCallNothing) {
  ASSERT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 0), SUCCESS);
  // The result is 0 for both identifiers, even though onPress returns 1, so only the count tells
  // them apart: 554 leaves it at 0, 555 raises it to 1.
  EXPECT_EQ(hotkeyWindowProc(window(), kWmHotkey, 554, 0), 0);
  EXPECT_EQ(presses.count, 0);
  EXPECT_EQ(hotkeyWindowProc(window(), kWmHotkey, 555, 0), 0);
  EXPECT_EQ(presses.count, 1);
  hotkeySet(ctxCurrent(), 0, 0, nullptr, 0);
}

TEST_F(Hotkey, AThreadWithoutAContextGetsNoHotKey) {
  kernelTestFailAllocation(1);
  EXPECT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 0), ERROR_HOTKEY_CREATE);
  // Armed again because one armed failure covers one allocation; each hits the context creation
  // inside ctxCurrent().
  kernelTestFailAllocation(1);
  EXPECT_EQ(hotkeySet(ctxCurrent(), 0, 0, nullptr, 0), ERROR_HOTKEY_REMOVE);
  EXPECT_EQ(ctxLiveCount(), 0);
}

int32_t CUT_STDCALL hostProc(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return platformDefWindowProc(window, message, wparam, lparam);
}

TEST_F(Hotkey, AClassOfTheSameNameThatTheHostRegisteredStaysTheHosts) {
  ASSERT_NE(platformRegisterClass(kHotkeyClassName, hostProc, platformMainModule()), 0u);
  ASSERT_NE(ctxCurrent(), nullptr);
  regRelease(false);
  ASSERT_EQ(ctxLiveCount(), 0);
  EXPECT_TRUE(test::classRegistered(kHotkeyClassName)) << "the last context took the host's class";
  EXPECT_TRUE(platformUnregisterClass(kHotkeyClassName, platformMainModule()));
}

TEST_F(Hotkey, TheModulesClassGoesWithALaterLastContextWhenAWindowKeptIt) {
  ASSERT_NE(ctxCurrent(), nullptr);
  uint32_t holder = platformCreateWindow(kWsExTopmost, kHotkeyClassName, kWsPopup, 0, 0, 20, 20,
                                         platformMainModule());
  ASSERT_NE(holder, 0u);
  // Windows refuses to unregister a class while a window of it exists, so holder makes this
  // release leave the class behind.
  regRelease(false);
  EXPECT_TRUE(test::classRegistered(kHotkeyClassName)) << "a window of the class was alive";
  platformDestroyWindow(holder);
  ASSERT_NE(ctxCurrent(), nullptr);
  regRelease(false);
  EXPECT_FALSE(test::classRegistered(kHotkeyClassName)) << "still the module's class";
}

TEST_F(Hotkey, AThreadThatEndsWithAHotKeyGivesItBack) {
  uint32_t w = 0;
  std::thread owner([&] {
    ASSERT_EQ(hotkeySet(ctxCurrent(), kF11, kCtrlAlt, onPress, 0), SUCCESS);
    w = window();
    // Thread detach destroys the context, which removes the hot key; the window's
    // last messages arrive while the context lock is held.
    test::threadEnds();
  });
  // The checks need the join: it makes the write to w visible, and on Linux the release itself
  // happens at thread exit.
  owner.join();
  EXPECT_FALSE(platformIsWindow(w));
  EXPECT_EQ(ctxLiveCount(), 0);
  EXPECT_FALSE(test::classRegistered(kHotkeyClassName));
}

}  // namespace
