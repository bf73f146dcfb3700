// SPDX-License-Identifier: MIT
// A CUT file read row by row through the caller's read function.

#include "codec/cutcodec.h"

// Reads the header, then one row a call, unpacking it from the caller's buffer. Width and height
// stay 0 when the header is refused.
extern "C" CutDamage cutReaderStart(CutReader* reader, CutCodecRead read, void* user,
                                    uint8_t* packed) {
  uint8_t header[6];
  *reader = CutReader{read, user, packed, 0, 0, 0};
  return cutReadHeader(read, user, header, &reader->width, &reader->height);
}

extern "C" CutDamage cutReaderRow(CutReader* reader, uint8_t* row) {
  uint16_t length = 0;
  CutDamage damage = cutReadRowLength(reader->read, reader->user, &length);
  if (damage == CUT_SOUND)
    damage = cutReadRowData(reader->read, reader->user, reader->packed, length);
  if (damage == CUT_SOUND) damage = cutDecodeRow(length, reader->packed, row, reader->width);
  // Advances only after a complete decode, so after damage nextRow still names the row that
  // failed.
  if (damage == CUT_SOUND) ++reader->nextRow;
  return damage;
}
