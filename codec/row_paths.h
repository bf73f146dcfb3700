// SPDX-License-Identifier: MIT
#pragma once

// The row codec's paths, one chosen at build time for cutDecodeRow and cutEncodeRow:
// SSE2 where the target has it, plain C++ everywhere. Every path gives the same bytes;
// the tests hold them side by side.

#include "codec/cutcodec.h"

namespace codec {

// The plain decoder, which also names the damage of a row any path refuses.
CutDamage decodeRowPlain(uint16_t packedLength, const uint8_t* packed, uint8_t* row,
                         uint16_t width);
void encodeRowPlain(uint32_t width, const uint8_t* row, uint8_t* output, uint32_t bufferSize,
                    uint32_t* packedLength);

#if defined(__SSE2__)
// False for a malformed row, whose damage the plain decoder then names.
bool decodeRowSse2(uint16_t packedLength, const uint8_t* packed, uint8_t* row, uint16_t width);
void encodeRowSse2(uint32_t width, const uint8_t* row, uint8_t* output, uint32_t bufferSize,
                   uint32_t* packedLength);
#endif

}  // namespace codec
