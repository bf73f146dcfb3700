// SPDX-License-Identifier: MIT
// The row codec's C functions: the path the build chose, and the damage's words.

#include "codec/row_paths.h"

static_assert(cutMaxPackedLength(CUTCODEC_ANY_CONTENT_WIDTH) <= CUTCODEC_MAX_ROW_BYTES &&
              cutMaxPackedLength(CUTCODEC_ANY_CONTENT_WIDTH + 1) > CUTCODEC_MAX_ROW_BYTES);

extern "C" CutDamage cutDecodeRow(uint16_t packedLength, const uint8_t* packed, uint8_t* row,
                                  uint16_t width) {
#if defined(__SSE2__)
  // A refused row is rare: the plain decoder then walks it again only to name why.
  if (codec::decodeRowSse2(packedLength, packed, row, width)) return CUT_SOUND;
#endif
  return codec::decodeRowPlain(packedLength, packed, row, width);
}

extern "C" int32_t cutEncodeRow(uint32_t width, const uint8_t* row, uint8_t* output,
                                uint32_t bufferSize, uint32_t* packedLength) {
  // The paths mark equal neighbours for a row of at most that many pixels.
  if (width > 0xFFFF) {
    *packedLength = 0;
    return 0;
  }
#if defined(__SSE2__)
  codec::encodeRowSse2(width, row, output, bufferSize, packedLength);
#else
  codec::encodeRowPlain(width, row, output, bufferSize, packedLength);
#endif
  return 1;
}

extern "C" const char* cutDamageText(CutDamage damage) {
  switch (damage) {
    case CUT_SOUND:
      return "sound";
    case CUT_DAMAGE_BAD_HEADER:
      return "not a CUT file (bad header)";
    case CUT_DAMAGE_FILE_ENDS:
      return "the file ends in this row";
    case CUT_DAMAGE_EMPTY_ROW:
      return "the row has a length of 0";
    case CUT_DAMAGE_NO_END_MARKER:
      return "the row has no end marker";
    case CUT_DAMAGE_PAST_DATA:
      return "a packet runs past the row's data";
    case CUT_DAMAGE_PAST_WIDTH:
      return "the row's packets run past its width";
  }
  return "unknown damage";
}
