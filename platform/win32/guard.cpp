// The fault guard on Windows: a frame handler, what __try/__except compiles to on
// i386 (GCC has no __try). Its registration record is pushed on the thread's chain at
// fs:[0] for the guarded call and popped on every path, so the system asks handlers
// nearer the fault first (the host's own, inside its callback, or IsBadReadPtr's),
// and the guard takes only an exception that would otherwise unwind through the
// module's frame. Nothing stays registered and no TLS slot is used, so an unloaded
// module leaves nothing behind.

#include <malloc.h>
#include <setjmp.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

// The system's part of the record comes first; the guard's own follows it, so the
// handler finds its jump buffer from the frame the system hands it.
struct GuardRecord {
  EXCEPTION_REGISTRATION_RECORD registration;
  jmp_buf jump;
  DWORD code;
};

// An unwinding call's record: the handler only ever sees it unwound, what __finally
// compiles to.
struct CleanupRecord {
  EXCEPTION_REGISTRATION_RECORD registration;
  CleanupFn cleanup;
  void* arg;
};

// The head of the calling thread's chain, the first word of its thread block.
EXCEPTION_REGISTRATION_RECORD* chainHead() {
  EXCEPTION_REGISTRATION_RECORD* head;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void setChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory");
}

bool unwinding(const EXCEPTION_RECORD* exception) {
  return (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0;
}

EXCEPTION_DISPOSITION __cdecl onException(EXCEPTION_RECORD* exception, void* frame, CONTEXT*,
                                          void*) {
  // Unwinding calls pass through: the guard's own unwind, or an outer handler's.
  if (unwinding(exception)) return ExceptionContinueSearch;
  auto* record = static_cast<GuardRecord*>(frame);
  record->code = exception->ExceptionCode;
  // Gives the handlers of frames inside the guarded call their unwind, and leaves the
  // guard's record at the head of the chain.
  RtlUnwind(frame, nullptr, exception, nullptr);
  setChainHead(record->registration.Next);
  longjmp(record->jump, 1);
}

EXCEPTION_DISPOSITION __cdecl onUnwind(EXCEPTION_RECORD* exception, void* frame, CONTEXT*, void*) {
  if (unwinding(exception)) {
    auto* record = static_cast<CleanupRecord*>(frame);
    record->cleanup(record->arg);
  }
  return ExceptionContinueSearch;
}

}  // namespace

int32_t platformGuardedCall(GuardedFn fn, void* arg, bool* faulted) {
  *faulted = false;
  GuardRecord record;
  // Taken before the record is pushed: the C runtime's longjmp puts the chain back to
  // what it was here, which is where the handler has already left it.
  if (setjmp(record.jump) != 0) {
    *faulted = true;
    // The overflow used up the stack's guard page; without a new one the thread's next
    // overflow could not be raised, and the system would end the process instead. Only
    // here, with the stack unwound, is the page below free to become the guard again.
    if (record.code == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
    return 0;
  }
  record.registration.Next = chainHead();
  record.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(onException);
  setChainHead(&record.registration);
  int32_t result = 0;
  try {
    result = fn(arg);
  } catch (...) {
    // A C++ exception thrown by code of this module, which shares its unwinder.
    *faulted = true;
  }
  setChainHead(record.registration.Next);
  return result;
}

int32_t platformUnwindingCall(GuardedFn fn, void* arg, CleanupFn cleanup, void* cleanupArg) {
  CleanupRecord record;
  record.registration.Next = chainHead();
  record.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(onUnwind);
  record.cleanup = cleanup;
  record.arg = cleanupArg;
  setChainHead(&record.registration);
  int32_t result = fn(arg);
  setChainHead(record.registration.Next);
  return result;
}
