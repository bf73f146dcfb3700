// SPDX-License-Identifier: MIT
#pragma once

// A global hot key owned by a thread context: an invisible window of the class
// "VaroGlobalHotKeyClass" that holds the registration (identifier 555) and calls the
// context's callback when the combination is pressed. The callback's result 1 keeps
// the hot key; anything else destroys the window.

#include <cstdint>

#include "abi/callconv.h"

using HotkeyCallback = int32_t(CUT_STDCALL*)(int32_t key, uint32_t modifiers, uint32_t user);

constexpr char kHotkeyClassName[] = "VaroGlobalHotKeyClass";
constexpr int32_t kHotkeyId = 555;

// The window procedure finds the calling thread's context, if it has one, with
// findContext; it must never make one. Returns 1 when the class is this module's.
int32_t hotkeyRegisterClass(uint8_t* (*findContext)());
// Unregisters the class only when this module registered it.
void hotkeyUnregisterClass();
// Installs (key other than 0 and a callback) or removes the hot key of the calling
// thread's context (null when it has none).
int32_t hotkeySet(uint8_t* context, int32_t key, uint32_t modifiers, HotkeyCallback callback,
                  uint32_t user);
// Removes a context's hot key.
int32_t hotkeyRemove(uint8_t* context);
int32_t CUT_STDCALL hotkeyWindowProc(uint32_t window, uint32_t message, uint32_t wparam,
                                     int32_t lparam);
