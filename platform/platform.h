// SPDX-License-Identifier: MIT
#pragma once

// What the module needs of the operating system, and nothing else. Windows builds
// wrap the real kernel32/user32 calls; Linux builds link a stand-in library that
// behaves as those calls do wherever the module can observe it.

#include <cstdint>

#include "abi/callconv.h"

// Interlocked arithmetic on a 32-bit counter; returns the new value.
int32_t platformInterlockedIncrement(volatile int32_t* counter);
int32_t platformInterlockedDecrement(volatile int32_t* counter);

uint32_t platformCurrentThreadId();
// A pseudo-handle that names the calling thread (what GetCurrentThread gives).
uint32_t platformCurrentThread();
// A number that no other thread of the process had before the calling thread, the
// same for its whole life, so that a thread can tell itself from an ended thread
// whose identifier it got; 0 when the system keeps none. Once marked, the thread is
// past its exit notification. Both live in native thread storage, which the thread
// detach notification may use.
uint32_t platformThreadSerial();
void platformMarkThreadEnding();
bool platformThreadEnding();

// Writes the temporary directory, with its trailing separator, into buffer;
// returns its length, or 0 when it does not fit into size bytes.
uint32_t platformTempPath(char* buffer, uint32_t size);

// True when byte starts a double-byte character in the ANSI code page.
bool platformIsLeadByte(uint8_t byte);

// True when the two file names (ANSI, same directory part) open the same file as this
// system's file names compare: on Windows without regard to case and to trailing
// spaces and dots, which the system drops; on POSIX byte for byte.
bool platformSameFileName(const char* a, const char* b);

// Window services, with handles as 32-bit values.
enum : uint32_t {
  kWmCreate = 0x0001,
  kWmDestroy = 0x0002,
  kWmHotkey = 0x0312,
  kWsExTopmost = 0x00000008,
  kWsPopup = 0x80000000u,
};

using WindowProc = int32_t(CUT_STDCALL*)(uint32_t window, uint32_t message, uint32_t wparam,
                                         int32_t lparam);

// The instance handle of the process's main module (GetModuleHandleA(NULL)).
uint32_t platformMainModule();
// Returns a class atom, or 0 when the class could not be registered.
uint32_t platformRegisterClass(const char* name, WindowProc proc, uint32_t instance);
bool platformUnregisterClass(const char* name, uint32_t instance);
// Creates a window; the window procedure gets WM_CREATE before this returns.
// Returns 0 when the window could not be created.
uint32_t platformCreateWindow(uint32_t exStyle, const char* className, uint32_t style, int32_t x,
                              int32_t y, int32_t width, int32_t height, uint32_t instance);
bool platformDestroyWindow(uint32_t window);
bool platformIsWindow(uint32_t window);
bool platformRegisterHotKey(uint32_t window, int32_t id, uint32_t modifiers, uint32_t key);
bool platformUnregisterHotKey(uint32_t window, int32_t id);
int32_t platformDefWindowProc(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam);

// Runs fn(arg) on the calling thread. A fault raised inside it that nothing nearer
// handles ends the call: *faulted is set and the result is 0. Faults are hardware
// faults (invalid access, division by zero, illegal instruction), on Windows also
// every software exception (RaiseException, an MSVC C++ throw) and C++ exceptions of
// the module's own runtime. On POSIX a C++ exception is no fault: a host's throw and
// a thread's end (pthread_exit, cancellation) pass through the call. Faults outside a
// guarded call, and those that a handler inside the call takes, are left alone.
// Guarded calls may nest; calls that a host jumped out of without unwinding are
// forgotten once the stack is back over them.
using GuardedFn = int32_t (*)(void* arg);
int32_t platformGuardedCall(GuardedFn fn, void* arg, bool* faulted);

// Runs fn(arg) and returns its result. When a fault raised inside it is taken further
// out (by a guarded call, and on Windows by any handler that unwinds past this call),
// cleanup(cleanupArg) runs first, while the frames of this call's caller still stand,
// so that what the caller holds can be given back. A fault that nothing takes goes
// where it would have gone, and cleanup does not run.
using CleanupFn = void (*)(void* arg);
int32_t platformUnwindingCall(GuardedFn fn, void* arg, CleanupFn cleanup, void* cleanupArg);

#if !defined(_WIN32)
// Linux has no loader that calls a library's entry function; the stand-in plays that
// part. Binding calls entry(handle, 1, 0); unbinding calls entry(handle, 0, 0) for an
// unload (dlclose) and entry(handle, 0, non-null) when the process is exiting (exit,
// or a return from main); a thread that has used the platform layer reaches
// entry(handle, 3, 0) when it exits.
using ModuleEntry = int32_t(CUT_STDCALL*)(void* module, uint32_t reason, void* reserved);
void platformBindModuleEntry(ModuleEntry entry);
void platformUnbindModuleEntry(ModuleEntry entry);
#endif
