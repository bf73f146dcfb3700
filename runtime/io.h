// SPDX-License-Identifier: MIT
#pragma once

// The module's only way to touch a file: each call forwards to the calling thread's
// I/O table with that operation's user value added last. With no context nothing is
// called and the call fails.

#include <cstdint>

#include "include/cutfilter.h"

constexpr int32_t kNoHandle = -1;

int32_t ioOpen(const char* name, uint32_t flags, uint32_t mode);  // -1 on failure
int32_t ioRead(int32_t handle, void* buffer, uint32_t count);     // 0 on failure
int32_t ioWrite(int32_t handle, const void* buffer, uint32_t count);
int32_t ioSeek(int32_t handle, int32_t offset, uint32_t origin);  // -1 on failure
int32_t ioClose(int32_t handle);

// The close operation of the calling thread's table, with its user value, as the
// table stands now: a file opened now is closed through it later, whatever the
// thread's table is by then. A null close when the thread has no context.
struct IoCloser {
  CutCloseFn close = nullptr;
  uint32_t user = 0;
};
IoCloser ioCurrentCloser();
