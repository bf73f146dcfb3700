// fltInfo on arbitrary bytes through an in-memory I/O table.

#include "filter/exports.h"
#include "tests/fuzz/harness.h"
#include "toolkit/host/io_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::MemoryFiles files;
  static host::Record settings = host::makeSettings(files.table());
  files.files["f.cut"].assign(data, data + size);
  host::IoTable t = files.table();
  int32_t handle = t.open("f.cut", 0, 0x100, t.openUser);
  host::Record info(host::kFileInfoSize);
  host::Record request(host::kInfoRequestSize);
  request.set32(host::kInfoHandle, static_cast<uint32_t>(handle));
  request.setPointer(host::kInfoFileInfo, info.data());
  request.setPointer(host::kInfoSettings, settings.data());
  int32_t result = fltInfo(request.data());
  if (result != 1 && result != -9) __builtin_trap();
  t.close(handle, t.closeUser);
  return 0;
}
