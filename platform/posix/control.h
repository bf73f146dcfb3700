// SPDX-License-Identifier: MIT
#pragma once

// Controls of the Linux platform stand-in that only tests and hosts use: they do on
// demand what a Windows process gets from its loader, its locale and its keyboard.

#include <cstdint>

// Selects the ANSI code page whose lead bytes file names are scanned with:
// 65001 (UTF-8, no lead bytes; the default) or 932 (Shift JIS).
void posixSetAnsiCodePage(uint32_t codePage);

// What the Windows loader does when a thread starts: the bound module entry gets
// reason 2, and the thread's exit will reach it with reason 3.
void posixThreadAttach();

// Gives the calling thread the identifier that another thread has or had, as Windows
// gives an ended thread's identifier to a new thread.
void posixTakeThreadId(uint32_t id);

// Presses a hot-key combination: when it is registered, WM_HOTKEY is posted to the
// queue of the thread that owns its window. Returns false when nobody holds it.
bool posixPressHotKey(uint32_t modifiers, uint32_t key);
// Delivers every message queued for the calling thread; returns how many.
int posixPumpMessages();
// Whether a window class of that name is registered, for tests to watch.
bool posixClassRegistered(const char* name);
