// SPDX-License-Identifier: MIT
// The SSE2 row encoder: the encoder's walk on SSE2 compares and moves.

#if defined(__SSE2__)

#include <emmintrin.h>

#include "codec/encode_row_walk.h"
#include "codec/row_paths.h"

namespace codec {
namespace {

__m128i loadChunk(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

struct Sse2Moves {
  static uint32_t equalNext32(const uint8_t* p) {
    const auto low =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(loadChunk(p), loadChunk(p + 1))));
    const auto high = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(loadChunk(p + 16), loadChunk(p + 17))));
    return low | high << 16;
  }
  static void move16(uint8_t* to, const uint8_t* from) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), loadChunk(from));
  }
  // The codec's own stores: for a row of few packets the clear is most of the work, and
  // a C runtime's memset can be several times slower than these.
  static void clear(uint8_t* output, uint32_t size) {
    const __m128i zero = _mm_setzero_si128();
    if (size < 16) {
      for (uint32_t i = 0; i < size; ++i) output[i] = 0;
      return;
    }
    for (uint32_t i = 0; i + 16 < size; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + size - 16), zero);
  }
};

}  // namespace

void encodeRowSse2(uint32_t width, const uint8_t* row, uint8_t* output, uint32_t bufferSize,
                   uint32_t* packedLength) {
  encode_walk::encodeRow<Sse2Moves>(width, row, output, bufferSize, packedLength);
}

}  // namespace codec

#endif
