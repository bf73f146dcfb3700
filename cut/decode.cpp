// One bounds check per packet, then a bulk store: the width and end-marker checks
// happen before any byte of the packet is stored or read.

#include <cstring>

#include "cut/codec.h"

int32_t cutDecodeRow(uint16_t packedLength, const uint8_t* packed, uint8_t* row,
                     uint16_t width) {
  if (packedLength == 0) return 0;
  const uint32_t last = packedLength - 1u;
  if (packed[last] != 0x00 && packed[last] != 0x80) return 0;
  uint32_t source = 0;
  uint32_t stored = 0;
  while (source < last) {
    uint32_t count = packed[source++];
    if (count & 0x80) {
      count &= 0x7F;
      if (source >= last) return 0;  // the value byte would be the end marker
      if (count > width - stored) return 0;
      // Empty packets store nothing, not even into a row of no pixels.
      if (count != 0) std::memset(row + stored, packed[source], count);
      ++source;
    } else {
      if (count > last - source) return 0;
      if (count > width - stored) return 0;
      if (count != 0) std::memcpy(row + stored, packed + source, count);
      source += count;
    }
    stored += count;
  }
  return 1;
}
