// SPDX-License-Identifier: MIT
// fltInfo on arbitrary bytes through an in-memory I/O table.

#include "filter/exports.h"
#include "tests/fuzz/harness.h"
#include "toolkit/host/io_tables.h"

// Stores each input as an in-memory file, replacing the last one, and passes its open handle to
// fltInfo; a status other than 1 or -9 traps, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::MemoryFiles files;
  static ThreadContext settings = host::makeSettings(files.table());
  files.files["f.cut"].assign(data, data + size);
  IoTable t = files.table();
  int32_t handle = t.open("f.cut", CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, t.openUser);
  FileInfo info{};
  InfoRequest request{};
  request.handle = handle;
  request.fileInfo = &info;
  request.settings = &settings;
  int32_t result = fltInfo(&request);
  if (result != 1 && result != -9) __builtin_trap();
  // fltInfo leaves the handle open, and files outlives this call.
  t.close(handle, t.closeUser);
  return 0;
}
