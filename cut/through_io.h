// SPDX-License-Identifier: MIT
#pragma once

// The codec library's reads and writes, through the calling thread's I/O table.

#include <cstddef>
#include <cstdint>

#include "runtime/io.h"

// user points to the int32_t handle. A failed read reads nothing, a failed write
// writes nothing.
inline size_t readThroughIo(void* user, void* buffer, size_t count) {
  const int32_t got = ioRead(*static_cast<int32_t*>(user), buffer, static_cast<uint32_t>(count));
  return got < 0 ? 0 : static_cast<size_t>(got);
}
// The host's seek says only whether it moved, not whether the bytes are there: a row
// that runs past the end of the file is found by the read that follows it.
inline int seekOverThroughIo(void* user, uint32_t count) {
  return ioSeek(*static_cast<int32_t*>(user), static_cast<int32_t>(count), 1) > 0;
}
inline size_t writeThroughIo(void* user, const void* bytes, size_t count) {
  const int32_t put = ioWrite(*static_cast<int32_t*>(user), bytes, static_cast<uint32_t>(count));
  return put < 0 ? 0 : static_cast<size_t>(put);
}
