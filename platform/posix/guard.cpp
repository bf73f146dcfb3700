// SPDX-License-Identifier: MIT
// The fault guard on Linux: signal handlers installed once, a jump buffer per guarded
// call on the calling thread, and an alternate signal stack so that a fault from an
// exhausted stack still reaches the handler.
//
// C++ exceptions are no faults here: the host and the module share one C++ runtime,
// so a host's throw, and the forced unwind that ends a thread (pthread_exit,
// cancellation), go through every call to whoever catches them, each call's frame
// leaving the chain on the way. A host that jumps out of a callback without unwinding
// leaves its frames in the chain; they are known by lying where the stack has since
// come back over them, and dropped.

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/lifetime.h"

namespace {

// One frame per guarded or unwinding call that is running on the thread. A fault
// lands in the innermost frame; an unwinding frame cleans up and sends the fault on to
// the frame outside it.
struct GuardFrame {
  sigjmp_buf jump;
};

// The thread's running frames, outermost first, kept apart from the frames: a frame
// that a host jumped out of lies in stack that has been used again since, and nothing
// in it may be read. Nesting deeper than this runs without a guard.
constexpr int kMostFrames = 256;
struct Running {
  int count;
  GuardFrame* frames[kMostFrames];
};
thread_local Running running;

// Drops the frames that a jump out of their calls left behind: a running call's frame
// lies above the stack position of everything it called (the stack grows down), so a
// frame at or below position belongs to a call that is gone.
void dropFramesBelow(const void* position) {
  while (running.count > 0 &&
         static_cast<const void*>(running.frames[running.count - 1]) <= position) {
    --running.count;
  }
}

// Takes the frame of one call off the chain however the call ends, an exception's
// unwind included.
class Pushed {
 public:
  Pushed(GuardFrame& frame, int index) : index_(index) {
    running.frames[index] = &frame;
    running.count = index + 1;
  }
  ~Pushed() { running.count = index_; }
  Pushed(const Pushed&) = delete;
  Pushed& operator=(const Pushed&) = delete;

 private:
  int index_;
};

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
  // The handler runs on its own stack: what counts is where the faulting code stood.
  dropFramesBelow(
      reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ESP]));
  if (running.count == 0) {
    chain(signal, info, context);
    return;
  }
  siglongjmp(running.frames[running.count - 1]->jump, 1);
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

// One alternate stack per thread that has made a guarded call, given back at exit by
// a thread key. A thread_local's destructor would not do: a guarded call from a host's
// own thread-exit hook, after the thread's thread_local destructors have run, would
// make one that is never destroyed. A key's value set while the keys are destroyed
// still has its destructor run.
pthread_key_t altStackKey;
pthread_once_t altStackOnce = PTHREAD_ONCE_INIT;
bool altStackKeyMade = false;
thread_local bool altStackChecked = false;

void freeAltStack(void* memory) {
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  std::free(memory);
}

void makeAltStackKey() { altStackKeyMade = pthread_key_create(&altStackKey, freeAltStack) == 0; }

void ensureAltStack() {
  if (altStackChecked) return;
  altStackChecked = true;
  pthread_once(&altStackOnce, makeAltStackKey);
  if (!altStackKeyMade) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  constexpr size_t kSize = 64 * 1024;
  void* memory = std::malloc(kSize);
  if (memory == nullptr) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kSize;
  if (sigaltstack(&stack, nullptr) != 0 || pthread_setspecific(altStackKey, memory) != 0) {
    freeAltStack(memory);
  }
}

// An unload unmaps freeAltStack: the threads that live on keep their stacks.
__attribute__((destructor)) void stopFreeingAltStacksOnUnload() {
  if (altStackKeyMade && !posixProcessExiting()) pthread_key_delete(altStackKey);
}

}  // namespace

int32_t platformGuardedCall(GuardedFn fn, void* arg, bool* faulted) {
  pthread_once(&installOnce, installHandlers);
  ensureAltStack();

  GuardFrame frame{};
  dropFramesBelow(&frame);
  *faulted = false;
  const int index = running.count;
  if (index == kMostFrames) return fn(arg);
  if (sigsetjmp(frame.jump, 1) != 0) {
    running.count = index;
    *faulted = true;
    return 0;
  }
  Pushed pushed(frame, index);
  return fn(arg);
}

int32_t platformUnwindingCall(GuardedFn fn, void* arg, CleanupFn cleanup, void* cleanupArg) {
  GuardFrame frame{};
  dropFramesBelow(&frame);
  const int index = running.count;
  // With no guarded call outside, a fault is not taken at all: it goes where it would.
  if (index == 0 || index == kMostFrames) return fn(arg);
  if (sigsetjmp(frame.jump, 1) != 0) {
    running.count = index;
    cleanup(cleanupArg);
    siglongjmp(running.frames[index - 1]->jump, 1);
  }
  Pushed pushed(frame, index);
  return fn(arg);
}
