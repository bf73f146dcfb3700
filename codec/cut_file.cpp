// SPDX-License-Identifier: MIT
// The header check and the steps of the row walk, each with the one damage it finds.

#include "codec/bytes.h"
#include "codec/cut_layout.h"
#include "codec/cutcodec.h"

// Checks a CUT file's framing in steps: the header, then for each row its length word and its
// packed bytes. The steps fetch data through the caller's functions and turn a short read into a
// damage code; cutWalkRows repeats the length step and skips the data. Here the sizes are stored
// only once the header passes, so a bad one leaves the caller's values alone.
extern "C" CutDamage cutCheckHeader(const uint8_t header[6], uint16_t* width, uint16_t* height) {
  const uint16_t w = codec::get16(header + CutHeader::kWidth);
  const uint16_t h = codec::get16(header + CutHeader::kHeight);
  if (w == 0 || h == 0 || codec::get16(header + CutHeader::kReserved) != 0) {
    return CUT_DAMAGE_BAD_HEADER;
  }
  *width = w;
  *height = h;
  return CUT_SOUND;
}

extern "C" CutDamage cutReadHeader(CutCodecRead read, void* user, uint8_t header[6],
                                   uint16_t* width, uint16_t* height) {
  // Bytes a short read did not supply are never tested.
  if (read(user, header, CutHeader::kSize) != CutHeader::kSize) return CUT_DAMAGE_BAD_HEADER;
  return cutCheckHeader(header, width, height);
}

extern "C" CutDamage cutReadRowLength(CutCodecRead read, void* user, uint16_t* length) {
  uint8_t word[CutRow::kLengthSize];
  if (read(user, word, CutRow::kLengthSize) != CutRow::kLengthSize) return CUT_DAMAGE_FILE_ENDS;
  *length = codec::get16(word);
  return *length == 0 ? CUT_DAMAGE_EMPTY_ROW : CUT_SOUND;
}

extern "C" CutDamage cutReadRowData(CutCodecRead read, void* user, uint8_t* packed,
                                    uint16_t length) {
  return read(user, packed, length) == length ? CUT_SOUND : CUT_DAMAGE_FILE_ENDS;
}

extern "C" CutDamage cutWalkRows(CutCodecRead read, CutCodecSkip skip, void* user, uint16_t height,
                                 uint32_t* row) {
  // The caller's counter drives the loop, so an early return leaves it on the damaged row: a file
  // that ends inside its third row gives 2.
  for (*row = 0; *row < height; ++*row) {
    uint16_t length = 0;
    const CutDamage damage = cutReadRowLength(read, user, &length);
    if (damage != CUT_SOUND) return damage;
    if (skip(user, length) == 0) return CUT_DAMAGE_FILE_ENDS;
  }
  return CUT_SOUND;
}
