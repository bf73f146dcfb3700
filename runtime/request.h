// SPDX-License-Identifier: MIT
#pragma once

// One request of the module on its thread, from its settings to its return: the
// settings it applied, the files it opened, each with the close of the table that
// opened it, and the kernel blocks it took. However the request ends (its own return,
// a fault that a guard further out takes, a C++ exception or a thread's end passing
// through it), everything is given back once and an outer request of the thread gets
// its settings back. A request whose frames a host jumped over without unwinding is
// ended so by the thread's next request.

#include <cstdint>

#include "platform/platform.h"
#include "runtime/context.h"
#include "runtime/io.h"

class Request {
 public:
  explicit Request(const uint8_t* settings) : settings_(settings) {}
  // What is still held when the request is ended by anything but its own return.
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // false: settings were given and no context could be had; the request must not go on.
  bool applied() const { return settings_.applied(); }
  // Why not: reading the settings record faulted (else no context could be had).
  bool settingsUnreadable() const { return settings_.unreadable(); }

  // An existing file for reading, or kNoHandle. A handle of 0 counts as no file: it is
  // not held and never closed.
  int32_t openForReading(const char* name);
  // A file for reading and writing, created when missing and not truncated, or
  // kNoHandle. Every other handle is the file's, 0 included.
  int32_t openForWriting(const char* name);
  void close(int32_t handle);
  // A kernel block held until it is given back, or null.
  uint8_t* take(uint32_t size);
  void giveBack(uint8_t* block);

  // What a request does with its record, holding what it takes in held.
  using Body = int32_t (*)(uint8_t* record, Request& held);
  // Runs body on record, then gives back what it left held. A fault inside that a
  // guard further out takes first gives back all this request holds and puts back the
  // settings it replaced.
  int32_t run(Body body, void* record);
  // The same inside the request's own fault guard: a fault ends it with *faulted set,
  // after everything is given back.
  int32_t runGuarded(Body body, void* record, bool* faulted);

 private:
  struct HeldFile {
    int32_t handle = kNoHandle;
    IoCloser closer;
  };
  // An image and its palette; the row, a packed row and the palette's colours.
  static constexpr int kFiles = 2;
  static constexpr int kBlocks = 3;

  int32_t open(const char* name, uint32_t flags, uint32_t mode, bool zeroIsAFile);
  bool holdsAnything() const;
  // Each item is cleared before it is released, so a release that faults is never
  // repeated and the next call goes on with the rest.
  void release();
  // After a fault: a host close that faults again loses only its own file.
  void releaseAfterFault();
  static int32_t releaseGuarded(void* self);
  static void endAfterFault(void* self);
  struct Call;
  static int32_t runCall(void* call);
  static int32_t runUnwinding(void* call);

  HeldFile files_[kFiles];
  uint8_t* blocks_[kBlocks] = {};
  RequestSettings settings_;
};

// An export's request. It lives in the thread's own list of running requests, not on
// the stack, so that what it holds can still be given back when a host jumps out of a
// callback (longjmp, a signal handler's siglongjmp) and the stack is reused: a request
// that finds older ones whose scope lay where its own lies now ends them first.
class RequestScope {
 public:
  explicit RequestScope(const uint8_t* settings);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  // false: the request has no settings it asked for, or the thread runs too many
  // requests inside each other; it must not go on.
  bool applied() const { return request_ != nullptr && request_->applied(); }
  // true: reading the settings record faulted; nothing was applied or is held.
  bool settingsUnreadable() const { return request_ != nullptr && request_->settingsUnreadable(); }
  Request& request() { return *request_; }

 private:
  Request* request_ = nullptr;
};
