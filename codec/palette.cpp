// SPDX-License-Identifier: MIT
// The .PAL rules: a palette file's 2048 bytes to 256 colours and back, and the colours
// of a picture that has none.

#include <algorithm>
#include <cstring>

#include "codec/bytes.h"
#include "codec/cutcodec.h"
#include "codec/pal_layout.h"

static_assert(CUTCODEC_PALETTE_FILE_SIZE == 4 * kPalBlockSize);

extern "C" void cutParsePalette(const uint8_t* bytes, size_t length, CutPalette* palette) {
  *palette = CutPalette{};
  if (length > CUTCODEC_PALETTE_FILE_SIZE) length = CUTCODEC_PALETTE_FILE_SIZE;
  palette->state = CUT_PALETTE_DAMAGED;
  if (length < PalHeader::kTestedBytes) {
    palette->why = CUT_PALETTE_TOO_SHORT;
    return;
  }
  if (bytes[0] != PalHeader::kBytes[0] || bytes[1] != PalHeader::kBytes[1]) {
    palette->why = CUT_PALETTE_BAD_ID;
    return;
  }
  if (bytes[6] != PalHeader::kBytes[6] || bytes[7] != PalHeader::kBytes[7]) {
    palette->why = CUT_PALETTE_NOT_A_PALETTE;
    return;
  }
  // Only the low byte of each component counts; a component the bytes do not reach is 0.
  size_t at = PalHeader::kSize;
  palWalkEntries(
      [&](uint32_t index) {
        for (size_t c = 0; c < 3; ++c) {
          if (at + 2 * c < length) palette->rgb[index][c] = bytes[at + 2 * c];
        }
        if (at + PalEntry::kSize <= length) ++palette->entries;
        at += PalEntry::kSize;
      },
      [&] { ++at; });
  // A file that holds every entry its header promises is whole: a picture of 16
  // colours may have a palette of 16 entries. No colour is read by the promise.
  const uint32_t promised =
      length >= kPalLargestIndexAt + 2
          ? std::min<uint32_t>(codec::get16(bytes + kPalLargestIndexAt), PalEntry::kCount - 1) + 1
          : PalEntry::kCount;
  palette->state = palette->entries >= promised ? CUT_PALETTE_SOUND : CUT_PALETTE_SHORT;
}

extern "C" void cutWritePalette(const uint8_t rgb[256][3],
                                uint8_t file[CUTCODEC_PALETTE_FILE_SIZE]) {
  std::memset(file, 0, CUTCODEC_PALETTE_FILE_SIZE);
  std::memcpy(file, PalHeader::kBytes, PalHeader::kSize);
  size_t at = PalHeader::kSize;
  palWalkEntries(
      [&](uint32_t index) {
        for (size_t c = 0; c < 3; ++c) file[at + 2 * c] = rgb[index][c];
        at += PalEntry::kSize;
      },
      [&] { ++at; });
}

extern "C" void cutGreyPalette(uint8_t rgb[256][3]) {
  for (uint32_t i = 0; i < 256; ++i) rgb[i][0] = rgb[i][1] = rgb[i][2] = static_cast<uint8_t>(i);
}

extern "C" const char* cutPaletteDamageText(CutPaletteDamage why) {
  switch (why) {
    case CUT_PALETTE_NOT_DAMAGED:
      return "sound";
    case CUT_PALETTE_TOO_SHORT:
      return "too short for a palette file's header";
    case CUT_PALETTE_BAD_ID:
      return "not a palette file: it does not start with \"AH\"";
    case CUT_PALETTE_NOT_A_PALETTE:
      return "a Dr. Halo file of another kind, not a palette";
  }
  return "unknown palette damage";
}
