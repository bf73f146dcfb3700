// SPDX-License-Identifier: MIT
#pragma once

// The row encoder's walk, once for every path. A first pass marks, for the whole row,
// which pixels equal the next one (32 bits a word); runs and the three equal pixels that
// end a literal are then found by bit scans of those words, with nothing set up per
// packet. Packets of up to 32 pixels are found from the masks without a branch on their
// kind. Literals are copied with 16-byte moves that may run past their end into bytes a
// later packet writes. The bytes written are exactly those of the plain per-pixel
// algorithm: runs of 2 to 126, a lone last pixel as 0x81, literals of up to 126 pixels
// (127 when they take the last one), and the empty literal before the end marker exactly
// when the row ends in a counted run or has no pixels.
//
// A path gives the walk its Moves: equalNext32(p), bit i set where p[i] == p[i + 1] for
// i < 32; move16(to, from), a 16-byte copy; clear(output, size).

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace codec {
namespace encode_walk {

constexpr uint32_t kMaxRun = 126;
constexpr uint32_t kMaxLiteral = 126;

// Which pixels equal the next one, a bit each, for a whole row at once: bit p of word
// p / 32 is row[p] == row[p + 1], and 0 for the last pixel and past it.
template <class Moves>
class EqualNeighbours {
 public:
  EqualNeighbours(const uint8_t* row, uint32_t width) {
    const uint32_t last = width - 1;
    uint32_t q = 0;
    for (; q + 32 <= last; q += 32) {
      words_[q / 32] = Moves::equalNext32(row + q);
    }
    uint32_t tail = 0;
    for (uint32_t i = q; i < last; ++i)
      tail |= static_cast<uint32_t>(row[i] == row[i + 1]) << (i - q);
    words_[q / 32] = tail;
    words_[q / 32 + 1] = 0;
  }
  // Bits p to p + 31, bit 0 for pixel p.
  uint32_t from(uint32_t p) const {
    const uint32_t w = p / 32;
    const uint32_t shift = p % 32;
    return words_[w] >> shift | (words_[w + 1] << 1) << (31 - shift);
  }
  // The first p' >= p whose pixel differs from the next (or is the last).
  uint32_t runEnd(uint32_t p) const {
    uint32_t w = p / 32;
    uint32_t bits = ~words_[w] >> (p % 32);
    if (bits != 0) return p + static_cast<uint32_t>(__builtin_ctz(bits));
    for (++w;; ++w) {
      if (~words_[w] != 0) return 32 * w + static_cast<uint32_t>(__builtin_ctz(~words_[w]));
    }
  }
  // The first q in [p, end) where three equal pixels begin, or end.
  uint32_t firstTriple(uint32_t p, uint32_t end) const {
    for (uint32_t w = p / 32; 32 * w < end; ++w) {
      uint32_t triples = words_[w] & (words_[w] >> 1 | words_[w + 1] << 31);
      if (w == p / 32) triples &= ~0u << (p % 32);
      if (triples != 0) {
        uint32_t q = 32 * w + static_cast<uint32_t>(__builtin_ctz(triples));
        return q < end ? q : end;
      }
    }
    return end;
  }

 private:
  uint32_t words_[65536 / 32 + 2];
};

// Packs width pixels as cutEncodeRow promises (width and buffer already checked).
template <class Moves>
void encodeRow(uint32_t width, const uint8_t* row, uint8_t* output, uint32_t bufferSize,
               uint32_t* packedLength) {
  Moves::clear(output, bufferSize);
  // The reserved position waits for the count byte of the packet being built; one left
  // over at the end stays 0, the empty literal.
  uint32_t reserved = 0;
  uint32_t next = 1;
  if (width == 0) {
    *packedLength = next + 1;
    return;
  }
  // One past the highest byte a literal's moves wrote: what lies beyond the packed row
  // up to there is cleared again at the end.
  uint32_t high = 0;
  bool reservedLeft = true;
  const uint32_t last = width - 1;
  const EqualNeighbours<Moves> equal(row, width);
  uint32_t p = 0;
  while (p <= last) {
    // Far from the row's end, a packet of up to 32 pixels is found from the masks of
    // the 32 pixels from p, with no branch on whether it is a run: that is a coin toss
    // in a photograph. Its bytes are two 16-byte moves of the row from p either way,
    // since a run's value is its first pixel. "Far" leaves at least two pixels after
    // such a packet, so the rules for the last pixel stay with the general path.
    if (p + 33 <= last && next + 32 <= bufferSize) {
      const uint32_t bits = equal.from(p);
      const uint32_t run = bits & 1;
      const uint32_t runMask = 0u - run;
      // A run ends at the first pixel that differs from the next; a literal stops where
      // three equal pixels begin (one of 31 pixels or more, or a run of more than 32,
      // takes the general path).
      const uint32_t ends = (~bits & runMask) | (bits & bits >> 1 & ~runMask);
      if (ends != 0) {
        const uint32_t length = static_cast<uint32_t>(__builtin_ctz(ends)) + run;
        output[reserved] = static_cast<uint8_t>(length | run << 7);
        Moves::move16(output + next, row + p);
        Moves::move16(output + next + 16, row + p + 16);
        high = std::max(high, next + 32);
        next += length ^ ((length ^ 1) & runMask);
        p += length;
        reserved = next++;
        continue;
      }
    }
    if (p < last && row[p] == row[p + 1]) {
      uint32_t limit = last - p + 1 < kMaxRun ? last - p + 1 : kMaxRun;
      uint32_t n = equal.runEnd(p) - p + 1;
      if (n > limit) n = limit;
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
    uint32_t stop = tripleEnd > p ? equal.firstTriple(p, tripleEnd) : tripleEnd;
    if (stop >= tripleEnd) stop = cap;
    if (stop == last) ++stop;
    uint32_t taken = stop - p;
    output[reserved] = static_cast<uint8_t>(taken);
    // Whole 16-byte moves while they stay inside both the row and the buffer.
    const uint32_t moved = (taken + 15) & ~15u;
    if (p + moved <= width && next + moved <= bufferSize) {
      for (uint32_t i = 0; i < taken; i += 16) {
        Moves::move16(output + next + i, row + p + i);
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
}

}  // namespace encode_walk
}  // namespace codec
