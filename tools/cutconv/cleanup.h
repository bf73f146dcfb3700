// SPDX-License-Identifier: MIT
#pragma once

// Temporary outputs that an interrupted run must not leave behind. Every signal that
// would end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE; on Windows
// Ctrl+C, Ctrl+Break, a closed console, logoff and shutdown) is taken by one thread of
// its own, which removes every listed temporary and ends the program with 128 + the
// signal number (system.h). Work that must not be cut in half
// (creating a temporary and listing it, renaming outputs into place) holds the cleanup
// off for its length.

#include <shared_mutex>
#include <string>

namespace cutconv {

// Call first in main, before any other thread exists, so that every thread inherits
// the blocked signals.
void startSignalCleanup();

// While the returned hold lasts, no signal cleanup runs. Holds of several threads do
// not wait for each other: a batch's files are created and renamed side by side, and
// the cleanup waits for all of them.
using CleanupHold = std::shared_lock<std::shared_mutex>;
CleanupHold holdCleanup();
// With the cleanup held.
void listTemporary(const std::string& path);
void unlistTemporary(const std::string& path);

}  // namespace cutconv
