// SPDX-License-Identifier: MIT
// fltLoad on arbitrary bytes through an in-memory I/O table. An odd first byte also
// puts the bytes behind it beside the image as its palette file.

#include <set>

#include "filter/exports.h"
#include "runtime/context.h"
#include "tests/fuzz/harness.h"
#include "toolkit/host/io_tables.h"
#include "toolkit/imgkernel/imgkernel.h"

namespace {
uint32_t width = 0;
uint32_t checksum = 0;

int32_t CUTFILTER_CALL touchRow(uint32_t, void*, uint8_t* row, uint32_t, uint32_t, uint32_t,
                                uint32_t) {
  // Reading every byte of the row buffer lets ASan check its size.
  for (uint32_t i = 0; i < width; ++i) checksum += row[i];
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::MemoryFiles files;
  static ThreadContext settings = host::makeSettings(files.table());
  files.files.clear();
  files.files["img.cut"].assign(data, data + size);
  if (size > 0 && (data[0] & 1)) files.files["img.PAL"].assign(data + 1, data + size);
  width = size >= 2 ? static_cast<uint32_t>(data[0] | (data[1] << 8)) : 0;
  BitmapDesc bitmap{};
  LoadRequest request{};
  request.name = "img.cut";
  request.bitmap = &bitmap;
  request.callback = touchRow;
  request.settings = &settings;
  RequestSettings{
      reinterpret_cast<const uint8_t*>(&settings)};  // the thread's context is no leak of the load
  int32_t live = kernelTestLiveBlocks();
  int32_t result = fltLoad(&request);
  static const std::set<int32_t> defined = {1, -1, -7, -9, -14};
  if (!defined.count(result) || files.openCount() != 0 || kernelTestLiveBlocks() != live)
    __builtin_trap();
  return 0;
}
