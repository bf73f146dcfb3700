// The fault guard on Linux: signal handlers installed once, a jump buffer per guarded
// call on the calling thread, and an alternate signal stack so that a fault from an
// exhausted stack still reaches the handler.

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/lifetime.h"

namespace {

// One frame per guarded or unwinding call that is running on the thread, innermost
// first. A fault lands in the innermost frame; an unwinding frame cleans up and sends
// the fault on to the frame outside it.
struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer;
};

thread_local GuardFrame* innermost = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
struct sigaction previous[kSignalCount];
pthread_once_t installOnce = PTHREAD_ONCE_INIT;
bool installed = false;

// Hands a fault that no guarded call is waiting for to the handler the process had.
void chain(int signal, siginfo_t* info, void* context) {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] != signal) continue;
    const struct sigaction& old = previous[i];
    if (old.sa_flags & SA_SIGINFO) {
      old.sa_sigaction(signal, info, context);
    } else if (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) {
      // Restore the default and return: the faulting instruction runs again and the
      // process ends as it would have without the guard.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(signal, &dfl, nullptr);
    } else {
      old.sa_handler(signal);
    }
    return;
  }
}

void onFault(int signal, siginfo_t* info, void* context) {
  GuardFrame* frame = innermost;
  if (frame == nullptr) {
    chain(signal, info, context);
    return;
  }
  siglongjmp(frame->jump, 1);
}

void installHandlers() {
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &previous[i]);
  installed = true;
}

// An unload unmaps onFault: the process's own handlers come back, each only where
// ours is still the one installed (a host that replaced it after us keeps its own).
// At process exit other threads may still be inside a guarded call, so nothing moves.
__attribute__((destructor)) void restoreHandlersOnUnload() {
  if (!installed || posixProcessExiting()) return;
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onFault) {
      sigaction(kSignals[i], &previous[i], nullptr);
    }
  }
}

// One alternate stack per thread that has made a guarded call, given back at exit.
struct AltStack {
  void* memory = nullptr;
  AltStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    constexpr size_t kSize = 64 * 1024;
    memory = std::malloc(kSize);
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      std::free(memory);
      memory = nullptr;
    }
  }
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};

}  // namespace

int32_t platformGuardedCall(GuardedFn fn, void* arg, bool* faulted) {
  pthread_once(&installOnce, installHandlers);
  static thread_local AltStack altStack;
  (void)altStack;

  GuardFrame frame;
  frame.outer = innermost;
  *faulted = false;
  if (sigsetjmp(frame.jump, 1) != 0) {
    innermost = frame.outer;
    *faulted = true;
    return 0;
  }
  innermost = &frame;
  int32_t result = 0;
  try {
    result = fn(arg);
  } catch (...) {
    *faulted = true;
  }
  innermost = frame.outer;
  return result;
}

int32_t platformUnwindingCall(GuardedFn fn, void* arg, CleanupFn cleanup, void* cleanupArg) {
  // With no guarded call outside, a fault is not taken at all: it goes where it would.
  if (innermost == nullptr) return fn(arg);
  GuardFrame frame;
  frame.outer = innermost;
  if (sigsetjmp(frame.jump, 1) != 0) {
    innermost = frame.outer;
    cleanup(cleanupArg);
    siglongjmp(frame.outer->jump, 1);
  }
  innermost = &frame;
  int32_t result;
  try {
    result = fn(arg);
  } catch (...) {
    // The module's own C++ exceptions unwind by themselves; the frame goes with them.
    innermost = frame.outer;
    throw;
  }
  innermost = frame.outer;
  return result;
}
