// The stand-in's one exit flag.

#include "platform/posix/lifetime.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {
std::atomic<bool> exiting{false};
std::once_flag watching;
}  // namespace

void posixWatchProcessExit() {
  std::call_once(watching, [] { std::atexit([] { exiting.store(true); }); });
}

bool posixProcessExiting() { return exiting.load(); }
