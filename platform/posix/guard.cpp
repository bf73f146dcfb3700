// The fault guard on Linux: signal handlers installed once, a jump buffer per guarded
// call on the calling thread, and an alternate signal stack so that a fault from an
// exhausted stack still reaches the handler.

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* outer;
};

thread_local GuardFrame* innermost = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previous[sizeof(kSignals) / sizeof(kSignals[0])];
pthread_once_t installOnce = PTHREAD_ONCE_INIT;

// Hands a fault that no guarded call is waiting for to the handler the process had.
void chain(int signal, siginfo_t* info, void* context) {
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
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
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    sigaction(kSignals[i], &action, &previous[i]);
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
