// SPDX-License-Identifier: MIT
// The row decoder on arbitrary packed bytes: the first two bytes give the width, the
// rest are the packed row, each in a buffer of exactly its size. Then the same bytes
// as a row of pixels through the encoder and back: the row must return unchanged.

#include <cstring>
#include <memory>

#include "codec/cutcodec.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size - 2 > 0xFFFF) return 0;
  uint16_t width = static_cast<uint16_t>(data[0] | (data[1] << 8));
  size_t length = size - 2;
  std::unique_ptr<uint8_t[]> packed(new uint8_t[length]);
  std::memcpy(packed.get(), data + 2, length);
  std::unique_ptr<uint8_t[]> row(new uint8_t[width == 0 ? 1 : width]);
  cutDecodeRow(static_cast<uint16_t>(length), packed.get(), row.get(), width);

  // As many of the bytes as a CUT row can hold pixels.
  const auto pixels = static_cast<uint32_t>(size < 0xFFFF ? size : 0xFFFF);
  std::unique_ptr<uint8_t[]> original(new uint8_t[pixels]);
  std::memcpy(original.get(), data, pixels);
  const uint32_t bufferSize = 3 * pixels + 1;
  std::unique_ptr<uint8_t[]> encoded(new uint8_t[bufferSize]);
  uint32_t encodedLength = 0;
  cutEncodeRow(pixels, original.get(), encoded.get(), bufferSize, &encodedLength);
  if (encodedLength > cutMaxPackedLength(pixels)) __builtin_trap();
  for (uint32_t i = encodedLength; i < bufferSize; ++i) {
    if (encoded[i] != 0) __builtin_trap();  // the buffer past the packed row stays cleared
  }
  if (encodedLength <= 0xFFFF) {
    std::unique_ptr<uint8_t[]> back(new uint8_t[pixels]);
    if (cutDecodeRow(static_cast<uint16_t>(encodedLength), encoded.get(), back.get(),
                     static_cast<uint16_t>(pixels)) != CUT_SOUND ||
        std::memcmp(back.get(), original.get(), pixels) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
