// The row decoder on arbitrary packed bytes: the first two bytes give the width, the
// rest are the packed row, each in a buffer of exactly its size.

#include <cstring>
#include <memory>

#include "cut/codec.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size - 2 > 0xFFFF) return 0;
  uint16_t width = static_cast<uint16_t>(data[0] | (data[1] << 8));
  size_t length = size - 2;
  std::unique_ptr<uint8_t[]> packed(new uint8_t[length]);
  std::memcpy(packed.get(), data + 2, length);
  std::unique_ptr<uint8_t[]> row(new uint8_t[width == 0 ? 1 : width]);
  cutDecodeRow(static_cast<uint16_t>(length), packed.get(), row.get(), width);
  return 0;
}
