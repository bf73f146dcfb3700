// SPDX-License-Identifier: MIT
// The fault guard on Windows: a frame handler, what __try/__except compiles to on
// i386 (GCC has no __try). Its registration record is pushed on the thread's chain at
// fs:[0] for the guarded call and popped on every path, so the system asks handlers
// nearer the fault first (the host's own, inside its callback, or IsBadReadPtr's),
// and the guard takes only an exception that would otherwise unwind through the
// module's frame. Nothing stays registered and no TLS slot is used, so an unloaded
// module leaves nothing behind.
//
// A fault the guard takes is unwound in legs. The system's unwind runs each handler
// on the stack of the fault, which after a stack overflow has almost no room, so the
// guard unwinds the chain only as far as the innermost unwinding call of this module
// inside it and jumps into that call's frame; the call gives back what its caller
// holds there, with all the stack below it free, and sends the unwind on to the next
// such call or to the guard.

#include <malloc.h>
#include <setjmp.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

// The system's part of each record comes first; the module's own follows it, so a
// handler finds its fields from the frame the system hands it.
struct GuardRecord {
  EXCEPTION_REGISTRATION_RECORD registration;
  jmp_buf jump;
  // The exception taken, handed to the handlers of every leg of the unwind.
  EXCEPTION_RECORD exception;
};

struct CleanupRecord {
  EXCEPTION_REGISTRATION_RECORD registration;
  jmp_buf jump;
  CleanupFn cleanup;
  void* arg;
  // The guard whose unwind has landed here, to go on to.
  GuardRecord* taker;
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

EXCEPTION_DISPOSITION __cdecl onUnwind(EXCEPTION_RECORD* exception, void* frame, CONTEXT*, void*) {
  // Only an unwind of another party's reaches this record: the guard's own stops short
  // of it. That party has chosen the stack its unwind runs on.
  if (unwinding(exception)) {
    auto* record = static_cast<CleanupRecord*>(frame);
    record->cleanup(record->arg);
  }
  return ExceptionContinueSearch;
}

// One leg of the guard's unwind: the system unwinds the host's frames up to the next
// unwinding call inside the guard (or the guard itself), then the jump lands in its
// frame with its record off the chain.
[[noreturn]] void unwindToNextLanding(GuardRecord* guard) {
  EXCEPTION_REGISTRATION_RECORD* target = &guard->registration;
  for (EXCEPTION_REGISTRATION_RECORD* r = chainHead(); r != target; r = r->Next) {
    if (r->Handler == reinterpret_cast<PEXCEPTION_ROUTINE>(onUnwind)) {
      target = r;
      break;
    }
  }
  RtlUnwind(target, nullptr, &guard->exception, nullptr);
  // The C runtime's longjmp unwinds nothing more when the chain is what it was at the
  // landing's setjmp.
  setChainHead(target->Next);
  if (target == &guard->registration) longjmp(guard->jump, 1);
  auto* landing = reinterpret_cast<CleanupRecord*>(target);
  landing->taker = guard;
  longjmp(landing->jump, 1);
}

EXCEPTION_DISPOSITION __cdecl onException(EXCEPTION_RECORD* exception, void* frame, CONTEXT*,
                                          void*) {
  // Unwinding calls pass through: the guard's own unwind, or an outer handler's.
  if (unwinding(exception)) return ExceptionContinueSearch;
  auto* guard = static_cast<GuardRecord*>(frame);
  // The system's record lies below the landings, where their cleanups will run.
  guard->exception = *exception;
  guard->exception.ExceptionRecord = nullptr;
  unwindToNextLanding(guard);
}

bool isOurs(const EXCEPTION_REGISTRATION_RECORD* record) {
  return record->Handler == reinterpret_cast<PEXCEPTION_ROUTINE>(onException) ||
         record->Handler == reinterpret_cast<PEXCEPTION_ROUTINE>(onUnwind);
}

// A host that left a callback by a jump that skips the unwind (a vectored handler that
// resumes elsewhere, a jump that ignores the chain) can leave the head of the chain on
// records of this module in frames that are gone. A record below this function's frame
// is one of them, and its Next is still the head it was pushed on: the thread's next
// request drops them before it pushes its own, and before its setjmp takes the chain.
__attribute__((noinline)) void dropRecordsOfGoneFrames() {
  const void* here = __builtin_frame_address(0);
  EXCEPTION_REGISTRATION_RECORD* head = chainHead();
  while (static_cast<const void*>(head) < here && isOurs(head)) head = head->Next;
  setChainHead(head);
}

}  // namespace

int32_t platformGuardedCall(GuardedFn fn, void* arg, bool* faulted) {
  *faulted = false;
  dropRecordsOfGoneFrames();
  GuardRecord record;
  // Taken before the record is pushed: the C runtime's longjmp puts the chain back to
  // what it was here, which is where the handler has already left it.
  if (setjmp(record.jump) != 0) {
    *faulted = true;
    // The overflow used up the stack's guard page; without a new one the thread's next
    // overflow could not be raised, and the system would end the process instead. Only
    // here, with the stack unwound, is the page below free to become the guard again.
    if (record.exception.ExceptionCode == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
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
  dropRecordsOfGoneFrames();
  CleanupRecord record;
  record.cleanup = cleanup;
  record.arg = cleanupArg;
  record.taker = nullptr;
  // A leg of a guard's unwind lands here, with the frames inside already gone.
  if (setjmp(record.jump) != 0) {
    record.cleanup(record.arg);
    unwindToNextLanding(record.taker);
  }
  record.registration.Next = chainHead();
  record.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(onUnwind);
  setChainHead(&record.registration);
  int32_t result;
  try {
    result = fn(arg);
  } catch (...) {
    // A C++ exception unwinds by its own tables, which know nothing of the chain.
    setChainHead(record.registration.Next);
    throw;
  }
  setChainHead(record.registration.Next);
  return result;
}
