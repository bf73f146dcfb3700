// SPDX-License-Identifier: MIT
// The plain row decoder: each packet checked, then stored with one exact copy. It is the
// whole decoder where there is no SSE2, and names the damage wherever a row is refused,
// so every path gives the same reason.

#include <cstring>

#include "codec/row_paths.h"

namespace codec {

CutDamage decodeRowPlain(uint16_t packedLength, const uint8_t* packed, uint8_t* row,
                         uint16_t width) {
  if (packedLength == 0) return CUT_DAMAGE_EMPTY_ROW;
  const size_t last = packedLength - 1u;
  if (packed[last] != 0x00 && packed[last] != 0x80) return CUT_DAMAGE_NO_END_MARKER;
  size_t source = 0;
  size_t stored = 0;
  while (source < last) {
    size_t count = packed[source++];
    const size_t room = width - stored;
    if (count & 0x80) {
      count &= 0x7F;
      if (source >= last) return CUT_DAMAGE_PAST_DATA;  // the value byte is the end marker
      if (count > room) return CUT_DAMAGE_PAST_WIDTH;
      // Empty packets store nothing, not even into a row of no pixels.
      if (count != 0) std::memset(row + stored, packed[source], count);
      ++source;
    } else {
      const size_t data = last - source;
      // Of the two limits, the one the literal's pixels reach first names the damage.
      if (count > data && data <= room) return CUT_DAMAGE_PAST_DATA;
      if (count > room) return CUT_DAMAGE_PAST_WIDTH;
      if (count != 0) std::memcpy(row + stored, packed + source, count);
      source += count;
    }
    stored += count;
  }
  return CUT_SOUND;
}

}  // namespace codec
