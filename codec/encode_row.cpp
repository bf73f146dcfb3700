// SPDX-License-Identifier: MIT
// The plain row encoder: the encoder's walk on portable parts, for targets without SSE2.

#include <bit>
#include <cstring>

#include "codec/encode_row_walk.h"
#include "codec/row_paths.h"

namespace codec {
namespace {

// Eight pixels as one word, the first in the low byte.
uint64_t load8(const uint8_t* p) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, 8);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  }
  return word;
}

// Bit i for each pixel i of the eight from p that equals the next: a byte of the two
// words' difference is 0 exactly there. Eight compares a step without vector registers.
uint32_t equalEight(const uint8_t* p) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t difference = load8(p) ^ load8(p + 1);
  // The high bit of each byte: set where the byte is not 0.
  const uint64_t nonzero = ((difference & kLow7) + kLow7) | difference;
  const uint64_t zero = (~nonzero & ~kLow7) >> 7;  // bit 8i for byte i
  // Gathers bit 8i to bit 56 + i.
  return static_cast<uint32_t>((zero * 0x0102040810204080ull) >> 56);
}

struct PlainMoves {
  static uint32_t equalNext32(const uint8_t* p) {
    return equalEight(p) | equalEight(p + 8) << 8 | equalEight(p + 16) << 16 |
           equalEight(p + 24) << 24;
  }
  // Compilers turn it into the target's own vector moves where it has them.
  static void move16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }
  static void clear(uint8_t* output, uint32_t size) { std::memset(output, 0, size); }
};

}  // namespace

void encodeRowPlain(uint32_t width, const uint8_t* row, uint8_t* output, uint32_t bufferSize,
                    uint32_t* packedLength) {
  encode_walk::encodeRow<PlainMoves>(width, row, output, bufferSize, packedLength);
}

}  // namespace codec
