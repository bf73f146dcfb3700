// SPDX-License-Identifier: MIT
// Forwarding file operations. The context is asked afresh on every call, and no lock
// is held while the host's operation runs.

#include "runtime/io.h"

#include "abi/bytes.h"
#include "runtime/context.h"

namespace {

// The offset counts from the start of the context, not of its I/O table, so callers pass
// layout::ThreadContext constants.
template <typename Fn>
Fn operation(const uint8_t* context, uint32_t offset) {
  return loadPointer<Fn>(context, offset);
}

// Works only for the five operation offsets: user values follow in the same order, so with 4-byte
// pointers read's value lies 20 bytes behind read.
uint32_t userOf(const uint8_t* context, uint32_t offset) {
  return load32(context, offset + layout::IoTable::kUserOffset);
}

}  // namespace

// On a thread without a context, ctxCurrent makes one filled with the kernelFile operations, so
// those serve the call.
int32_t ioOpen(const char* name, uint32_t flags, uint32_t mode) {
  const uint8_t* context = ctxCurrent();
  if (context == nullptr) return kNoHandle;
  return operation<CutOpenFn>(context, layout::ThreadContext::kOpen)(
      name, flags, mode, userOf(context, layout::ThreadContext::kOpen));
}

int32_t ioRead(int32_t handle, void* buffer, uint32_t count) {
  const uint8_t* context = ctxCurrent();
  if (context == nullptr) return 0;
  // Function and user value are both loaded before the call, so a callback that changes the table
  // affects only later calls.
  return operation<CutReadFn>(context, layout::ThreadContext::kRead)(
      handle, buffer, count, userOf(context, layout::ThreadContext::kRead));
}

int32_t ioWrite(int32_t handle, const void* buffer, uint32_t count) {
  const uint8_t* context = ctxCurrent();
  // The caller cannot tell this 0 from one the operation returned.
  if (context == nullptr) return 0;
  return operation<CutWriteFn>(context, layout::ThreadContext::kWrite)(
      handle, buffer, count, userOf(context, layout::ThreadContext::kWrite));
}

int32_t ioSeek(int32_t handle, int32_t offset, uint32_t origin) {
  const uint8_t* context = ctxCurrent();
  if (context == nullptr) return -1;
  return operation<CutSeekFn>(context, layout::ThreadContext::kSeek)(
      handle, offset, origin, userOf(context, layout::ThreadContext::kSeek));
}

int32_t ioClose(int32_t handle) {
  const uint8_t* context = ctxCurrent();
  if (context == nullptr) return 0;
  return operation<CutCloseFn>(context, layout::ThreadContext::kClose)(
      handle, userOf(context, layout::ThreadContext::kClose));
}

// Copies the pair instead of pointing into the context, so it outlives a table swap or ctxDestroy.
IoCloser ioCurrentCloser() {
  const uint8_t* context = ctxCurrent();
  if (context == nullptr) return {};
  return {operation<CutCloseFn>(context, layout::ThreadContext::kClose),
          userOf(context, layout::ThreadContext::kClose)};
}
