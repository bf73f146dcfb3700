// The row encoder. Runs and the three-equal-pixel test that ends a literal are found
// four pixels at a time; the bytes written are exactly those of the plain per-pixel
// algorithm: runs of 2 to 126, a lone last pixel as 0x81, literals of up to 126 pixels
// (127 when they take the last one), and the empty literal before the end marker
// exactly when the row ends in a counted run or has no pixels.

#include <cstring>

#include "cut/codec.h"

namespace {

constexpr uint32_t kMaxRun = 126;
constexpr uint32_t kMaxLiteral = 126;

uint32_t load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Index of the lowest zero byte of v, or 4 when it has none.
uint32_t firstZeroByte(uint32_t v) {
  uint32_t zero = (v - 0x01010101u) & ~v & 0x80808080u;
  return zero == 0 ? 4 : static_cast<uint32_t>(__builtin_ctz(zero)) / 8;
}

// Pixels equal to row[p] from p on, at most limit of them (limit >= 1).
uint32_t runLength(const uint8_t* row, uint32_t p, uint32_t limit) {
  const uint32_t value = row[p] * 0x01010101u;
  uint32_t n = 1;
  while (n + 4 <= limit) {
    uint32_t diff = load4(row + p + n) ^ value;
    if (diff != 0) return n + static_cast<uint32_t>(__builtin_ctz(diff)) / 8;
    n += 4;
  }
  while (n < limit && row[p + n] == row[p]) ++n;
  return n;
}

// First q in [p, end) where three equal pixels begin, or end. Needs end + 1 <= last,
// i.e. row[q + 2] exists for every q < end.
uint32_t firstTriple(const uint8_t* row, uint32_t p, uint32_t end) {
  uint32_t q = p;
  while (q + 4 <= end) {
    uint32_t a = load4(row + q), b = load4(row + q + 1), c = load4(row + q + 2);
    uint32_t k = firstZeroByte((a ^ b) | (b ^ c));
    if (k < 4) return q + k;
    q += 4;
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
    std::memcpy(output + next, row + p, taken);
    next += taken;
    p = stop;
    if (p > last) break;
    reserved = next++;
  }
  *packedLength = next + 1;
  return 1;
}
