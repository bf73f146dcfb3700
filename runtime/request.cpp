// SPDX-License-Identifier: MIT
// What a request holds, and how it is given back on every way out.

#include "runtime/request.h"

#include <new>

#include "kernel/kernel.h"

namespace {

// The requests running on a thread, outermost first, each with the stack address of
// its export's scope. Nested requests are rare and shallow (a row callback or a save
// hook calling the module again); a thread never needs more.
constexpr int kMostNested = 64;

struct Ledger {
  int count;
  const void* scopes[kMostNested];
  alignas(Request) unsigned char requests[kMostNested][sizeof(Request)];
};

thread_local Ledger ledger;

Request* requestAt(int index) { return reinterpret_cast<Request*>(ledger.requests[index]); }

// Ends the requests from the newest down to index, each giving back what it holds.
void endFrom(int index) {
  while (ledger.count > index) {
    int newest = ledger.count - 1;
    requestAt(newest)->~Request();
    ledger.count = newest;
  }
}

// The ledger index of a request, or -1 for one made outside it.
int indexOf(const Request* request) {
  for (int i = ledger.count - 1; i >= 0; --i) {
    if (requestAt(i) == request) return i;
  }
  return -1;
}

}  // namespace

RequestScope::RequestScope(const uint8_t* settings) {
  // A running request's scope lies above (the stack grows down) the stack of everything
  // it called: one at or below this scope is in a call the host jumped out of.
  int live = ledger.count;
  while (live > 0 && ledger.scopes[live - 1] <= static_cast<const void*>(this)) --live;
  endFrom(live);
  if (ledger.count == kMostNested) return;
  int index = ledger.count;
  ledger.scopes[index] = this;
  request_ = new (ledger.requests[index]) Request(settings);
  ledger.count = index + 1;
}

RequestScope::~RequestScope() {
  if (request_ == nullptr) return;
  // Requests above this one that are still listed were left by a host's jump out of
  // one of this request's callbacks.
  int index = indexOf(request_);
  if (index >= 0) endFrom(index);
}

Request::~Request() {
  if (holdsAnything()) releaseAfterFault();
}

int32_t Request::open(const char* name, uint32_t flags, uint32_t mode, bool zeroIsAFile) {
  for (HeldFile& file : files_) {
    if (file.handle != kNoHandle) continue;
    IoCloser closer = ioCurrentCloser();
    if (closer.close == nullptr) return kNoHandle;
    int32_t handle = ioOpen(name, flags, mode);
    if (handle == kNoHandle || (handle == 0 && !zeroIsAFile)) return handle;
    file.handle = handle;
    file.closer = closer;
    return handle;
  }
  return kNoHandle;
}

int32_t Request::openForReading(const char* name) {
  return open(name, CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, false);
}

int32_t Request::openForWriting(const char* name) {
  return open(name, CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE, true);
}

void Request::close(int32_t handle) {
  for (HeldFile& file : files_) {
    if (file.handle != handle || handle == kNoHandle) continue;
    HeldFile held = file;
    file = HeldFile{};
    held.closer.close(held.handle, held.closer.user);
    return;
  }
}

uint8_t* Request::take(uint32_t size) {
  for (uint8_t*& block : blocks_) {
    if (block != nullptr) continue;
    block = static_cast<uint8_t*>(kernelAlloc(size));
    return block;
  }
  return nullptr;
}

void Request::giveBack(uint8_t* block) {
  for (uint8_t*& held : blocks_) {
    if (held != block || block == nullptr) continue;
    held = nullptr;
    kernelFree(block);
    return;
  }
}

bool Request::holdsAnything() const {
  for (const HeldFile& file : files_) {
    if (file.handle != kNoHandle) return true;
  }
  for (const uint8_t* block : blocks_) {
    if (block != nullptr) return true;
  }
  return false;
}

void Request::release() {
  for (int i = kBlocks - 1; i >= 0; --i) giveBack(blocks_[i]);
  for (int i = kFiles - 1; i >= 0; --i) close(files_[i].handle);
}

int32_t Request::releaseGuarded(void* self) {
  static_cast<Request*>(self)->release();
  return 1;
}

void Request::releaseAfterFault() {
  for (bool faulted = true; faulted;) platformGuardedCall(releaseGuarded, this, &faulted);
}

// A fault jumps over the request's scope, so the request ends here, with the requests
// its callbacks left.
void Request::endAfterFault(void* self) {
  auto* request = static_cast<Request*>(self);
  int index = indexOf(request);
  if (index >= 0) {
    endFrom(index);
    return;
  }
  request->releaseAfterFault();
  request->settings_.restore();
}

struct Request::Call {
  Request* request;
  Body body;
  uint8_t* record;
};

// The release belongs inside: a host close that faults there is a fault of the request.
int32_t Request::runCall(void* call) {
  auto* c = static_cast<Call*>(call);
  int32_t result = c->body(c->record, *c->request);
  c->request->release();
  return result;
}

int32_t Request::run(Body body, void* record) {
  Call call{this, body, static_cast<uint8_t*>(record)};
  return platformUnwindingCall(runCall, &call, endAfterFault, this);
}

// Inside the guard as well, so that a host that unwinds past the request (the C
// runtime's longjmp on Windows) gets back what it holds as past a save.
int32_t Request::runUnwinding(void* call) {
  return platformUnwindingCall(runCall, call, endAfterFault, static_cast<Call*>(call)->request);
}

int32_t Request::runGuarded(Body body, void* record, bool* faulted) {
  Call call{this, body, static_cast<uint8_t*>(record)};
  int32_t result = platformGuardedCall(runUnwinding, &call, faulted);
  if (*faulted) releaseAfterFault();
  return result;
}
