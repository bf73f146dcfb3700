// What a request holds, and how it is given back on every way out.

#include "runtime/request.h"

#include "kernel/kernel.h"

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
  return open(name, kOpenReadFlags, kOpenReadMode, false);
}

int32_t Request::openForWriting(const char* name) {
  return open(name, kOpenWriteFlags, kOpenWriteMode, true);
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

void Request::endAfterFault(void* self) {
  auto* request = static_cast<Request*>(self);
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

int32_t Request::runGuarded(Body body, void* record, bool* faulted) {
  Call call{this, body, static_cast<uint8_t*>(record)};
  int32_t result = platformGuardedCall(runCall, &call, faulted);
  if (*faulted) releaseAfterFault();
  return result;
}
