#pragma once

// Whether the process has begun to exit. Library destructors that run after exit()
// began are the process ending, not an unload: the other threads may stand anywhere,
// inside a lock or a guarded call, so such a destructor frees and restores nothing.

// Starts watching. Call it from the first use of state that a destructor guards, not
// from a library constructor: a hook registered before the C runtime's own exit work
// would run after the library destructors instead of before them.
void posixWatchProcessExit();
bool posixProcessExiting();
