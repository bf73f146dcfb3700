// SPDX-License-Identifier: MIT
// The hot-key window. A thread that cannot get a context gets no hot key, and its
// window messages go straight to the default procedure.

#include "runtime/hotkey.h"

#include <atomic>

#include "abi/records.h"
#include "abi/status.h"
#include "platform/platform.h"
#include "runtime/context_layout.h"

namespace {
// Set each time the class is registered, read by window procedures on other threads.
std::atomic<uint8_t* (*)()> contextOfThread{nullptr};
// Whether the class under the name is this module's: a host may have registered one
// of the same name first, and that one stays the host's. Changed only under the
// callers' lock.
bool classIsOurs = false;
}  // namespace

int32_t hotkeyRegisterClass(uint8_t* (*findContext)()) {
  contextOfThread.store(findContext);
  // A registration that fails because the class exists leaves it as it was: still
  // ours when an earlier unregistration failed, else the host's.
  if (platformRegisterClass(kHotkeyClassName, hotkeyWindowProc, platformMainModule()) != 0) {
    classIsOurs = true;
  }
  return classIsOurs ? 1 : 0;
}

void hotkeyUnregisterClass() {
  if (classIsOurs && platformUnregisterClass(kHotkeyClassName, platformMainModule())) {
    classIsOurs = false;
  }
}

int32_t hotkeyRemove(uint8_t* context) {
  uint32_t window = load32(context, layout::ThreadContext::kHotkeyWindow);
  if (window == 0 || !platformIsWindow(window)) return ERROR_HOTKEY_REMOVE;
  bool unregistered = platformUnregisterHotKey(window, kHotkeyId);
  platformDestroyWindow(window);
  store32(context, layout::ThreadContext::kHotkeyWindow, 0);
  return unregistered ? SUCCESS : ERROR_HOTKEY_REMOVE;
}

int32_t hotkeySet(uint8_t* context, int32_t key, uint32_t modifiers, HotkeyCallback callback,
                  uint32_t user) {
  bool install = key != 0 && callback != nullptr;
  if (context == nullptr) return install ? ERROR_HOTKEY_CREATE : ERROR_HOTKEY_REMOVE;
  if (!install) return hotkeyRemove(context);
  if (load32(context, layout::ThreadContext::kHotkeyWindow) != 0) hotkeyRemove(context);
  // The window procedure reads these while the window is being created.
  store32(context, layout::ThreadContext::kHotkeyKey, static_cast<uint32_t>(key));
  store32(context, layout::ThreadContext::kHotkeyModifiers, modifiers);
  store32(context, layout::ThreadContext::kHotkeyCallback,
          pointerWord(reinterpret_cast<const void*>(callback)));
  store32(context, layout::ThreadContext::kHotkeyUser, user);
  uint32_t window = platformCreateWindow(kWsExTopmost, kHotkeyClassName, kWsPopup, 0, 0, 20, 20,
                                         platformMainModule());
  store32(context, layout::ThreadContext::kHotkeyWindow, window);
  return window != 0 ? SUCCESS : ERROR_HOTKEY_CREATE;
}

int32_t CUT_STDCALL hotkeyWindowProc(uint32_t window, uint32_t message, uint32_t wparam,
                                     int32_t lparam) {
  // Looking up rather than creating: this also runs while ctxDestroy, holding the
  // context lock, destroys the window of a context that is already out of the registry.
  uint8_t* (*find)() = contextOfThread.load();
  const uint8_t* context = find == nullptr ? nullptr : find();
  if (context == nullptr) return platformDefWindowProc(window, message, wparam, lparam);
  if (message == kWmCreate) {
    auto key = static_cast<int32_t>(load32(context, layout::ThreadContext::kHotkeyKey));
    if (key > 0 && !platformRegisterHotKey(window, kHotkeyId,
                                           load32(context, layout::ThreadContext::kHotkeyModifiers),
                                           static_cast<uint32_t>(key))) {
      return -1;
    }
    return 0;
  }
  if (message == kWmHotkey) {
    auto callback = loadPointer<HotkeyCallback>(context, layout::ThreadContext::kHotkeyCallback);
    if (wparam == static_cast<uint32_t>(kHotkeyId) && callback != nullptr) {
      int32_t keep =
          callback(static_cast<int32_t>(load32(context, layout::ThreadContext::kHotkeyKey)),
                   load32(context, layout::ThreadContext::kHotkeyModifiers),
                   load32(context, layout::ThreadContext::kHotkeyUser));
      if (keep != 1) platformDestroyWindow(window);
    }
    return 0;
  }
  return platformDefWindowProc(window, message, wparam, lparam);
}
