// SPDX-License-Identifier: MIT
#pragma once

// Whether the process has begun to exit. Library destructors that run inside exit()
// are the process ending, not an unload: the other threads may stand anywhere, inside
// a lock or a guarded call, so such a destructor frees and restores nothing.
//
// Destructors run on the thread that called exit (or returned from main), whether the
// library was linked, preloaded or loaded, while an unload runs them inside dlclose.
// So the answer is whether exit is among the calling thread's frames. A flag set by
// an atexit hook would not do: a library's constructor registers the hook before the
// C runtime registers the work that runs library destructors, so in a linked or
// preloaded library the destructors run before the hook.
bool posixProcessExiting();
