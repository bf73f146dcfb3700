#pragma once

// The row codec: pure functions, no state, no allocation, no I/O.

#include <cstdint>

// Unpacks one CutRow's packed bytes into row, which holds width pixels. 1 on success;
// then positions beyond the last stored pixel are untouched. 0 for a malformed row,
// after which the row's content is undefined. Never stores at an index >= width and
// never reads past packed[packedLength - 1].
int32_t cutDecodeRow(uint16_t packedLength, const uint8_t* packed, uint8_t* row, uint16_t width);

// Packs width pixels into output after clearing all bufferSize bytes of it, and
// reports the packed length, end marker included. Always 1. The output buffer must
// hold the packed row: 3 × width + 1 bytes always do. Sizes are 32 bits so that the
// caller can see a row whose packed form exceeds a 16-bit length word.
int32_t cutEncodeRow(uint32_t width, const uint8_t* row, uint8_t* output, uint32_t bufferSize,
                     uint32_t* packedLength);

// The longest packed form of a row of width pixels.
constexpr uint32_t cutMaxPackedLength(uint32_t width) {
  return width == 0 ? 2 : width == 1 ? 3 : width + (width - 1 + 125) / 126 + 1;
}

// The widest row that packs into a row's 16-bit length word whatever its pixels; from
// one pixel more, a row without repeats can need 65536 bytes.
constexpr uint32_t kCutAnyContentWidth = 65017;
static_assert(cutMaxPackedLength(kCutAnyContentWidth) <= 0xFFFF &&
              cutMaxPackedLength(kCutAnyContentWidth + 1) > 0xFFFF);
