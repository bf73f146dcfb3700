// SPDX-License-Identifier: MIT
#include "tests/support/windows_driver.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/posix/control.h"
#endif

namespace test {

#if defined(_WIN32)
// Passes each control to user32 or to the posix functions. On Windows a press is only queued, so
// pumpMessages must run afterwards on the window's thread to deliver it.
bool pressHotKey(uint32_t window, int32_t id, uint32_t modifiers, uint32_t key) {
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
  return PostMessageA(hwnd, WM_HOTKEY, static_cast<WPARAM>(id), MAKELPARAM(modifiers, key)) != 0;
}

int pumpMessages() {
  int delivered = 0;
  MSG message;
  // The null window takes messages for any window of this thread. Messages posted by a handler
  // during the loop are delivered and counted too.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&message);
    ++delivered;
  }
  return delivered;
}

void threadStarts() {}

bool classRegistered(const char* name) {
  WNDCLASSA wc;
  return GetClassInfoA(GetModuleHandleA(nullptr), name, &wc) != 0;
}
#else
// Window and id are ignored; the key combination alone is passed on.
bool pressHotKey(uint32_t, int32_t, uint32_t modifiers, uint32_t key) {
  return posixPressHotKey(modifiers, key);
}

int pumpMessages() { return posixPumpMessages(); }

bool classRegistered(const char* name) { return posixClassRegistered(name); }

void threadStarts() { posixThreadAttach(); }
#endif

}  // namespace test
