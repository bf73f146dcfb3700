/* SPDX-License-Identifier: MIT */
/* The library's header as a C program sees it: every type and function in use. */

#include "codec/cutcodec.h"

static size_t readNothing(void* user, void* buffer, size_t count) {
  (void)user;
  (void)buffer;
  (void)count;
  return 0;
}

static size_t writeNothing(void* user, const void* bytes, size_t count) {
  (void)user;
  (void)bytes;
  /* Claims the full count although nothing is kept, so the writer sees no short write. */
  return count;
}

int cutCodecFromC(uint8_t* packed, uint8_t* row, uint8_t* file) {
  CutReader reader;
  CutWriter writer;
  CutPalette palette;
  uint32_t length = 0;
  int sound = cutReaderStart(&reader, readNothing, 0, packed) == CUT_SOUND;
  sound += cutReaderRow(&reader, row) == CUT_SOUND;
  sound += cutWriterStart(&writer, writeNothing, 0, 1, 1, packed, 4) == CUT_WRITTEN;
  sound += cutWriterRow(&writer, row) == CUT_WRITTEN;
  sound += cutEncodeRow(1, row, packed, (uint32_t)cutPackingSize(1), &length);
  /* The length the encoder reported goes on to the decoder, which takes it as 16 bits. A row of
     one pixel packs into three bytes, 01 09 00 for a pixel of 9, so the cast loses nothing. */
  sound += cutDecodeRow((uint16_t)length, packed, row, 1) == CUT_SOUND;
  cutParsePalette(file, CUTCODEC_PALETTE_FILE_SIZE, &palette);
  /* C++ adds the const to the inner arrays by itself; a C compiler may object, hence the cast. */
  cutWritePalette((const uint8_t(*)[3])palette.rgb, file);
  cutGreyPalette(palette.rgb);
  return sound + (cutDamageText(CUT_SOUND) != 0) + (cutPaletteDamageText(palette.why) != 0) +
         (cutWriteStatusText(CUT_WRITTEN) != 0) + (int)cutMaxPackedLength(1);
}
