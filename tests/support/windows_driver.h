// SPDX-License-Identifier: MIT
#pragma once

// Driving the window system from tests: the posix stand-in's controls on Linux, the
// real user32 under Wine.

#include <cstdint>

namespace test {

// Presses the combination held by window. Under Wine the press is the WM_HOTKEY
// message the system would post to the window's thread.
bool pressHotKey(uint32_t window, int32_t id, uint32_t modifiers, uint32_t key);
// Delivers the calling thread's queued messages; returns how many.
int pumpMessages();
bool classRegistered(const char* name);
// What the loader does for a thread it starts: on Windows it already has, on Linux the
// stand-in is told, so that the thread's exit reaches the module's entry.
void threadStarts();

}  // namespace test
