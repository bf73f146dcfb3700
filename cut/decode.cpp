// The row decoder, one pass. Every packet is checked before any byte of it is stored.
// While a row has room, a packet of up to 16 pixels (most packets of real pictures) is
// stored with one 16-byte (SSE2) move that may run past the packet's end into pixels
// the following packets overwrite; a longer packet takes 16-byte moves whose last one
// ends exactly at its end. The last packets of a row go through exact copies, so
// nothing is ever stored at or past the width.
//
// A row whose packets end short of its width must keep the pixels beyond them as they
// were. A move past a packet's end reaches at most 16 bytes beyond it, so the decoder
// keeps the original bytes of the chunks around the highest byte moves have reached
// and, for such a row, puts back those that no packet overwrote.

#include <emmintrin.h>

#include <cstring>

#include "cut/codec.h"

namespace {

__m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Sixteen copies of each byte value: a run's move reads its pixels here as a literal's
// reads them from the packed bytes.
struct Broadcasts {
  alignas(16) uint8_t of[256][16];
  constexpr Broadcasts() : of{} {
    for (int v = 0; v < 256; ++v) {
      for (int i = 0; i < 16; ++i) of[v][i] = static_cast<uint8_t>(v);
    }
  }
};
constexpr Broadcasts kBroadcasts;

// The original bytes of the 16-byte chunks row[base + 16k, base + 16k + 16) around
// the highest byte moves have reached, in slots k % 4. Each move copies the chunk after
// the one it ends in, which no move has touched yet, so the copy never waits for a
// store; after exact stores the chunks start again where the stores ended.
class Originals {
 public:
  explicit Originals(const uint8_t* row) : row_(row), saved_{} { restartAt(0); }

  // Before a 16-byte move at `at`; the two chunks after it must lie inside the row.
  void beforeMove(uint32_t at) {
    chunk_ = (at + 15 - base_) >> 4;
    saved_[(chunk_ + 1) & 3] = load16(row_ + base_ + 16 * (chunk_ + 1));
    high_ = at + 16;
  }
  // After an exact store that ended at `stored`. Once it passes every move, nothing
  // below it needs putting back and the chunks start again there; false when there is
  // no room for them, and moves must stop.
  bool afterExact(uint32_t stored, uint32_t width) {
    if (stored < high_) return true;
    high_ = stored;
    if (stored + 32 > width) return false;
    restartAt(stored);
    return true;
  }
  // Every byte below `stored` is final, and those from it on are still the row's own.
  // The two chunks from it on must lie inside the row.
  void restartAt(uint32_t stored) {
    base_ = stored;
    chunk_ = 0;
    saved_[0] = load16(row_ + stored);
    saved_[1] = load16(row_ + stored + 16);
    high_ = stored;
  }
  void putBack(uint8_t* row, uint32_t stored) const {
    if (high_ <= stored) return;
    alignas(16) uint8_t original[32];
    // What no packet overwrote lies in the chunk before the last and the last (with no
    // chunk before, the offset below wraps back into the last one).
    const uint32_t first = chunk_ - 1;
    store16(original, saved_[first & 3]);
    store16(original + 16, saved_[chunk_ & 3]);
    std::memcpy(row + stored, original + (stored - base_ - 16 * first), high_ - stored);
  }

 private:
  const uint8_t* row_;
  uint32_t base_ = 0;
  uint32_t chunk_ = 0;  // the chunk the highest move ends in
  uint32_t high_ = 0;   // one past the highest byte a move has stored
  __m128i saved_[4];
};

void storeLong(uint8_t* to, const uint8_t* pixels, uint32_t step, uint32_t count) {
  for (uint32_t i = 0; i + 16 < count; i += 16) store16(to + i, load16(pixels + i * step));
  store16(to + count - 16, load16(pixels + (count - 16) * step));
}

// The exact decoder, from a given packet on: bounds checked per packet, and each packet
// stored with exact copies.
bool decodeExactly(uint32_t last, const uint8_t* packed, uint8_t* row, uint32_t width,
                   uint32_t source, uint32_t& stored) {
  while (source < last) {
    uint32_t count = packed[source++];
    if (count & 0x80) {
      count &= 0x7F;
      if (source >= last) return false;  // the value byte would be the end marker
      if (count > width - stored) return false;
      // Empty packets store nothing, not even into a row of no pixels.
      if (count != 0) std::memset(row + stored, packed[source], count);
      ++source;
    } else {
      if (count > last - source) return false;
      if (count > width - stored) return false;
      if (count != 0) std::memcpy(row + stored, packed + source, count);
      source += count;
    }
    stored += count;
  }
  return true;
}

}  // namespace

int32_t cutDecodeRow(uint16_t packedLength, const uint8_t* packed, uint8_t* row, uint16_t width) {
  if (packedLength == 0) return 0;
  const uint32_t last = packedLength - 1u;
  if (packed[last] != 0x00 && packed[last] != 0x80) return 0;
  uint32_t source = 0;
  uint32_t stored = 0;
  if (width < 48 || packedLength < 18)
    return decodeExactly(last, packed, row, width, source, stored) ? 1 : 0;

  Originals originals(row);
  // Inside these bounds a packet of up to 16 pixels needs no check: its move and the two
  // chunks after it fit in the row, and its move reads packed bytes before the end
  // marker.
  const uint32_t fastStored = width - 48u;
  const uint32_t fastSource = packedLength - 18u;
  while (stored <= fastStored && source <= fastSource) {
    const uint32_t head = packed[source];
    const uint32_t count = head & 0x7F;
    // Runs and literals on separate branches: a predicted branch lets the next packet
    // start before this one's count is read, where a select would wait for it.
    if (head & 0x80) {
      const uint8_t* pixels = kBroadcasts.of[packed[source + 1]];
      if (count <= 16) {
        originals.beforeMove(stored);
        store16(row + stored, load16(pixels));
      } else {
        // A long run: the compiler's own fill is as fast as moves, and exact.
        if (count > width - stored) return 0;
        std::memset(row + stored, packed[source + 1], count);
        source += 2;
        stored += count;
        if (!originals.afterExact(stored, width)) break;
        continue;
      }
      source += 2;
    } else {
      const uint8_t* pixels = packed + source + 1;
      if (count <= 16) {
        originals.beforeMove(stored);
        store16(row + stored, load16(pixels));
      } else {
        if (count > width - stored || count > last - source - 1) return 0;
        if (stored + count + 32 > width) break;
        storeLong(row + stored, pixels, 1, count);
        originals.restartAt(stored + count);
      }
      source += 1 + count;
    }
    stored += count;
  }
  if (!decodeExactly(last, packed, row, width, source, stored)) return 0;
  originals.putBack(row, stored);
  return 1;
}
