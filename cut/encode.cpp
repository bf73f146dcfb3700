// The row encoder. The three-equal-pixel test that ends a literal is made 16 pixels at
// a time with SSE2 compares (a bitmask of equal neighbours, then a bit scan), runs are
// measured four pixels at a time, and literals are copied with 16-byte moves that may
// run past their end into bytes a later packet writes. The bytes written are exactly those of the
// plain per-pixel algorithm: runs of 2 to 126, a lone last pixel as 0x81, literals of up to 126
// pixels (127 when they take the last one), and the empty literal before the end marker exactly
// when the row ends in a counted run or has no pixels.

#include <emmintrin.h>

#include <cstring>

#include "cut/codec.h"

namespace {

constexpr uint32_t kMaxRun = 126;
constexpr uint32_t kMaxLiteral = 126;

__m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

uint32_t lowestBit(uint32_t mask) { return static_cast<uint32_t>(__builtin_ctz(mask)); }

uint32_t load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Pixels equal to row[p] from p on, at most limit of them (limit >= 1), four at a time
// in a word: on real pictures this beats 16-wide compares, whose set-up costs more
// than the short runs most pictures have.
uint32_t runLength(const uint8_t* row, uint32_t p, uint32_t limit) {
  const uint32_t word = row[p] * 0x01010101u;
  uint32_t n = 1;
  while (n + 4 <= limit) {
    uint32_t diff = load4(row + p + n) ^ word;
    if (diff != 0) return n + lowestBit(diff) / 8;
    n += 4;
  }
  while (n < limit && row[p + n] == row[p]) ++n;
  return n;
}

// First q in [p, end) where three equal pixels begin, or end. Needs row[q + 2] to exist
// for every q < end.
uint32_t firstTriple(const uint8_t* row, uint32_t p, uint32_t end) {
  uint32_t q = p;
  while (q + 16 <= end) {
    const __m128i a = load16(row + q), b = load16(row + q + 1), c = load16(row + q + 2);
    const auto triples = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
    if (triples != 0) return q + lowestBit(triples);
    q += 16;
  }
  for (; q < end; ++q) {
    if (row[q] == row[q + 1] && row[q + 1] == row[q + 2]) return q;
  }
  return end;
}

}  // namespace

int32_t cutEncodeRow(uint32_t width, const uint8_t* row, uint8_t* output, uint32_t bufferSize,
                     uint32_t* packedLength) {
  std::memset(output, 0, bufferSize);
  // The reserved position waits for the count byte of the packet being built; one left
  // over at the end stays 0, the empty literal.
  uint32_t reserved = 0;
  uint32_t next = 1;
  if (width == 0) {
    *packedLength = next + 1;
    return 1;
  }
  // One past the highest byte a literal's moves wrote: what lies beyond the packed row
  // up to there is cleared again at the end.
  uint32_t high = 0;
  bool reservedLeft = true;
  const uint32_t last = width - 1;
  uint32_t p = 0;
  while (p <= last) {
    if (p < last && row[p] == row[p + 1]) {
      uint32_t limit = last - p + 1 < kMaxRun ? last - p + 1 : kMaxRun;
      uint32_t n = runLength(row, p, limit);
      output[reserved] = static_cast<uint8_t>(0x80 + n);
      output[next++] = row[p];
      p += n;
      if (p == last) {
        output[next++] = 0x81;
        output[next++] = row[p];
        reservedLeft = false;
        break;
      }
      reserved = next++;
      continue;
    }
    // Pixels are taken while none of these holds: q is the last pixel, three equal
    // pixels begin at q, or 126 are taken. A literal that stops at the last pixel
    // takes it as well.
    uint32_t cap = p + kMaxLiteral < last ? p + kMaxLiteral : last;
    // Three equal pixels can begin only where two more follow.
    uint32_t tripleEnd = last >= 1 && last - 1 < cap ? last - 1 : cap;
    uint32_t stop = tripleEnd > p ? firstTriple(row, p, tripleEnd) : tripleEnd;
    if (stop >= tripleEnd) stop = cap;
    if (stop == last) ++stop;
    uint32_t taken = stop - p;
    output[reserved] = static_cast<uint8_t>(taken);
    // Whole 16-byte moves while they stay inside both the row and the buffer.
    const uint32_t moved = (taken + 15) & ~15u;
    if (p + moved <= width && next + moved <= bufferSize) {
      for (uint32_t i = 0; i < taken; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + next + i), load16(row + p + i));
      }
      if (next + moved > high) high = next + moved;
    } else {
      std::memcpy(output + next, row + p, taken);
    }
    next += taken;
    p = stop;
    if (p > last) {
      reservedLeft = false;
      break;
    }
    reserved = next++;
  }
  if (reservedLeft) output[reserved] = 0;
  if (high > next) std::memset(output + next, 0, high - next);
  *packedLength = next + 1;
  return 1;
}
