// The fault guard on Windows: a vectored exception handler that jumps back to the
// innermost guarded call of the faulting thread. GCC has no __try, and a vectored
// handler sees the fault before any frame handler of the host. The per-thread frame
// lives in a native TLS slot: compiler TLS is emulated on MinGW and is unsafe on
// paths the loader's thread detach can reach.

#include <windows.h>

#include <setjmp.h>

#include "platform/platform.h"

namespace {

struct GuardFrame {
  jmp_buf jump;
  GuardFrame* outer;
};

DWORD frameSlot = TLS_OUT_OF_INDEXES;
INIT_ONCE setupOnce = INIT_ONCE_STATIC_INIT;

bool isFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
      return true;
    default:
      return false;
  }
}

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
  if (!isFault(info->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
  auto* frame = static_cast<GuardFrame*>(TlsGetValue(frameSlot));
  if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  longjmp(frame->jump, 1);
}

BOOL CALLBACK setup(INIT_ONCE*, void*, void**) {
  frameSlot = TlsAlloc();
  if (frameSlot == TLS_OUT_OF_INDEXES) return FALSE;
  return AddVectoredExceptionHandler(1, onException) != nullptr;
}

}  // namespace

int32_t platformGuardedCall(GuardedFn fn, void* arg, bool* faulted) {
  *faulted = false;
  if (!InitOnceExecuteOnce(&setupOnce, setup, nullptr, nullptr)) {
    // Without a handler the call still runs; faults then behave as unguarded.
    return fn(arg);
  }
  GuardFrame frame;
  frame.outer = static_cast<GuardFrame*>(TlsGetValue(frameSlot));
  if (setjmp(frame.jump) != 0) {
    TlsSetValue(frameSlot, frame.outer);
    *faulted = true;
    return 0;
  }
  TlsSetValue(frameSlot, &frame);
  int32_t result = 0;
  try {
    result = fn(arg);
  } catch (...) {
    *faulted = true;
  }
  TlsSetValue(frameSlot, frame.outer);
  return result;
}
