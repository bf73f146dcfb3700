// SPDX-License-Identifier: MIT
#pragma once

// A Dr. Halo palette file, little-endian, 2048 bytes in four 512-byte blocks:
//
//   PalHeader (40 bytes)                    PalEntry (6 bytes)
//     0  'A'   1  'H'   (tested)              0  u16 red
//     2  u16 version, 227                     2  u16 green
//     4  u16 0                                4  u16 blue
//     6  u8  10, palette file (tested)        only the low bytes are used;
//     7  u8  0, subtype (tested)              nothing is scaled
//     8  u16 0    10 u16 0
//    12  u16 255 largest index, 14/16/18 u16 255 largest red/green/blue
//    20  20 bytes 0
//
// Entries follow in index order. An entry never straddles a block: one goes at the
// current offset within the block only while that offset is 505 or less; otherwise
// the rest of the block is padding.
//
//   block 0   0-511     header, entries 0-77,    padding 508-511
//   block 1   512-1023  entries 78-162,          padding 1022-1023
//   block 2   1024-1535 entries 163-247,         padding 1534-1535
//   block 3   1536-2047 entries 248-255,         padding 1584-2047

#include <cstdint>

namespace PalHeader {
constexpr uint32_t kSize = 40;
constexpr uint32_t kTestedBytes = 8;  // the header bytes the reader looks at
// What the writer puts there.
constexpr uint8_t kBytes[kSize] = {0x41, 0x48, 0xE3, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
}  // namespace PalHeader

constexpr uint32_t kPalLargestIndexAt = 12;  // u16: entries the file promises, less one

namespace PalEntry {
constexpr uint32_t kSize = 6;
constexpr uint32_t kCount = 256;
}  // namespace PalEntry

constexpr uint32_t kPalBlockSize = 512;
constexpr uint32_t kPalLastEntryOffset = kPalBlockSize - PalEntry::kSize - 1;  // 505

constexpr uint32_t kPalNameSize = 260;  // the palette file name with its terminator

// Walks the file behind the header as reader and writer both must: entry(i) for each
// entry in order, padding() for each padding byte in front of an entry. Returns the
// offset within the last block after entry 255 (48); the padding behind it is the
// caller's to write or to leave unread.
template <typename Entry, typename Padding>
uint32_t palWalkEntries(Entry entry, Padding padding) {
  uint32_t offset = PalHeader::kSize;
  uint32_t index = 0;
  while (index < PalEntry::kCount) {
    if (offset <= kPalLastEntryOffset) {
      entry(index);
      ++index;
      offset += PalEntry::kSize;
    } else {
      for (; offset < kPalBlockSize; ++offset) padding();
      offset = 0;
    }
  }
  return offset;
}
