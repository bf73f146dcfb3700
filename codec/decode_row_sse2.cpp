// SPDX-License-Identifier: MIT
// The SSE2 row decoder, one pass. Every packet is checked before any byte of it is stored.
// While a row has room, a packet of up to 32 pixels (nearly every packet of a real
// picture) is stored with two 16-byte (SSE2) moves that may run past the packet's end
// into pixels the following packets overwrite; a longer packet takes 16-byte moves
// whose last one ends exactly at its end. The last packets of a row go through exact
// copies, so nothing is ever stored at or past the width.
//
// Whether a packet is a run or a literal is a coin toss in a photograph, and so is
// whether it is longer than 16, so the short packets take no branch on either: masks
// pick the bytes to move and the next packet's start. A mispredicted branch there
// would stall the walk from packet to packet, which is what the decoder's speed is.
//
// A row whose packets end short of its width must keep the pixels beyond them as they
// were. A move past a packet's end reaches at most 32 bytes beyond it, so the decoder
// keeps the original bytes of the chunks around the highest byte moves have reached
// and, for such a row, puts back those that no packet overwrote.

#if defined(__SSE2__)

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec/row_paths.h"

namespace codec {
namespace {

__m128i loadChunk(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void storeChunk(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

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
// the highest byte moves have reached, in slots k % 8. Before each move it copies the
// two chunks after the one the move ends in, which no move has touched yet, so the
// copy never waits for a store; after exact stores the chunks start again where the
// stores ended.
class Originals {
 public:
  // How far past a move's start the chunks it copies reach.
  static constexpr size_t kReach = 80;
  // How far past a restart the chunks it copies reach: the two a first move touches,
  // which copies the ones after them itself.
  static constexpr size_t kRestartReach = 32;

  explicit Originals(uint8_t* row) { restartAt(row); }

  // Before a 32-byte move to `at`; `at` + kReach must lie inside the row.
  void beforeMove(uint8_t* at) {
    const size_t next = ((static_cast<size_t>(at - base_) + 31) & ~size_t{15}) + 16;
    storeChunk(saved_ + (next & 112), loadChunk(base_ + next));
    storeChunk(saved_ + ((next + 16) & 112), loadChunk(base_ + next + 16));
    high_ = at + 32;
  }
  // After an exact store that ended at `stored`: a packet longer than a move reaches,
  // so it ends past every move, nothing below it needs putting back, and the chunks
  // start again there. False when there is no room for them (`end` is the row's end),
  // and moves must stop.
  bool afterExact(uint8_t* stored, const uint8_t* end) {
    high_ = stored;
    if (end - stored < static_cast<ptrdiff_t>(kRestartReach)) return false;
    restartAt(stored);
    return true;
  }
  // Every byte below `stored` is final, and those from it on are still the row's own.
  void restartAt(uint8_t* stored) {
    base_ = stored;
    for (size_t k = 0; k < kRestartReach / 16; ++k)
      storeChunk(saved_ + 16 * k, loadChunk(stored + 16 * k));
    high_ = stored;
  }
  // Puts back what no packet overwrote from `stored` to the highest byte moves reached:
  // at most 32 bytes, in chunks no later copy has reused the slot of.
  void putBack(uint8_t* stored) const {
    for (uint8_t* at = stored; at < high_;) {
      const size_t offset = static_cast<size_t>(at - base_);
      const size_t inChunk = offset & 15;
      const size_t n = std::min<size_t>(16 - inChunk, static_cast<size_t>(high_ - at));
      std::memcpy(at, saved_ + (offset & 112) + inChunk, n);
      at += n;
    }
  }

 private:
  uint8_t* base_;
  uint8_t* high_;  // one past the highest byte a move has stored
  alignas(16) uint8_t saved_[128];
};

// Exactly count pixels (count >= 16) with 16-byte moves, the last one ending at the
// packet's end; a run's pixels come from its broadcast row, read with step 0.
void storeLong(uint8_t* to, const uint8_t* pixels, size_t step, size_t count) {
  for (size_t i = 0; i + 16 < count; i += 16) storeChunk(to + i, loadChunk(pixels + i * step));
  storeChunk(to + count - 16, loadChunk(pixels + (count - 16) * step));
}

// The exact decoder, from a given packet on: bounds checked per packet, and each packet
// stored with exact copies.
bool decodeExactly(size_t last, const uint8_t* packed, uint8_t* row, size_t width, size_t source,
                   size_t& stored) {
  while (source < last) {
    size_t count = packed[source++];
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

bool decodeRowSse2(uint16_t packedLength, const uint8_t* packed, uint8_t* row, uint16_t width) {
  if (packedLength == 0) return false;
  const size_t last = packedLength - 1u;
  if (packed[last] != 0x00 && packed[last] != 0x80) return false;
  size_t source = 0;
  size_t stored = 0;
  if (width < Originals::kReach || packedLength < 34)
    return decodeExactly(last, packed, row, width, source, stored);

  Originals originals(row);
  // Inside these bounds a packet of up to 32 pixels needs no check: its moves and the
  // chunks copied before them lie in the row, and its moves read packed bytes before
  // the end marker.
  const uint8_t* in = packed;
  uint8_t* out = row;
  const uint8_t* const inLimit = packed + packedLength - 34;
  uint8_t* const outLimit = row + width - Originals::kReach;
  uint8_t* const rowEnd = row + width;
  while (out <= outLimit && in <= inLimit) {
    const size_t head = *in;
    const size_t count = head & 0x7F;
    if (count <= 32) {
      // All ones for a run, as wide as a pointer: a narrower mask would drop the high
      // bits of the address it picks.
      const uintptr_t runMask = static_cast<uintptr_t>(-static_cast<intptr_t>(head >> 7));
      const uintptr_t literal = reinterpret_cast<uintptr_t>(in + 1);
      const uintptr_t repeated = reinterpret_cast<uintptr_t>(kBroadcasts.of[in[1]]);
      const uint8_t* pixels =
          reinterpret_cast<const uint8_t*>(literal ^ ((literal ^ repeated) & runMask));
      const size_t step = 16 & ~runMask;  // a run's second move reads the same row
      in += head + 1 - ((head - 1) & runMask);
      originals.beforeMove(out);
      storeChunk(out, loadChunk(pixels));
      storeChunk(out + 16, loadChunk(pixels + step));
      out += count;
      continue;
    }
    if (count > static_cast<size_t>(rowEnd - out)) return false;
    if (head & 0x80) {
      storeLong(out, kBroadcasts.of[in[1]], 0, count);
      in += 2;
    } else {
      if (count > static_cast<size_t>(packed + last - in - 1)) return false;
      storeLong(out, in + 1, 1, count);
      in += 1 + count;
    }
    out += count;
    if (!originals.afterExact(out, rowEnd)) break;
  }
  source = static_cast<size_t>(in - packed);
  stored = static_cast<size_t>(out - row);
  if (!decodeExactly(last, packed, row, width, source, stored)) return false;
  originals.putBack(row + stored);
  return true;
}

}  // namespace codec

#endif
