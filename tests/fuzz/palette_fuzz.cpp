// SPDX-License-Identifier: MIT
// The palette reader on arbitrary file bytes.

#include "palette/palette.h"
#include "runtime/context.h"
#include "tests/fuzz/harness.h"
#include "toolkit/host/io_tables.h"
#include "toolkit/imgkernel/imgkernel.h"

// Stores the input as img.PAL, reads it as the palette of img.cut, and traps if a file stays open
// or the kernel's live-block count has moved. The baseline is taken after the settings are
// applied, since that can create a context.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::MemoryFiles files;
  static ThreadContext settings = host::makeSettings(files.table());
  RequestSettings{reinterpret_cast<const uint8_t*>(&settings)};
  files.files["img.PAL"].assign(data, data + size);
  BitmapDesc bitmap{};
  int32_t live = kernelTestLiveBlocks();
  Request held(nullptr);
  palRead(&bitmap, "img.cut", held);
  if (files.openCount() != 0 || kernelTestLiveBlocks() != live) __builtin_trap();
  return 0;
}
