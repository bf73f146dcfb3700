// SPDX-License-Identifier: MIT
// A CUT file written row by row through the caller's write function.

#include "codec/bytes.h"
#include "codec/cut_layout.h"
#include "codec/cutcodec.h"

namespace {

// Writes a CUT file front to back: cutWriterStart records the caller's function, buffer and sizes
// and sends the header, then each cutWriterRow packs one row and sends it. Both send bytes through
// this helper, which takes a short write as failure. Rows are not counted, so the caller must
// supply exactly height of them.
bool writeAll(const CutWriter* writer, const void* bytes, size_t count) {
  return writer->write(writer->user, bytes, count) == count;
}

}  // namespace

extern "C" CutWriteStatus cutCheckSize(uint32_t width, uint32_t height) {
  return width == 0 || width > kCutMaxDimension || height > kCutMaxDimension ? CUT_WRITE_BAD_SIZE
                                                                             : CUT_WRITTEN;
}

extern "C" CutWriteStatus cutWriterStart(CutWriter* writer, CutCodecWrite write, void* user,
                                         uint32_t width, uint32_t height, uint8_t* packing,
                                         uint32_t packingSize) {
  *writer = CutWriter{write, user, packing, packingSize, width, height};
  // Must come before the casts below, which would turn a width of 65536 into 0. A width of 100
  // needs a packing buffer of 301 bytes.
  if (cutCheckSize(width, height) != CUT_WRITTEN || packingSize < cutPackingSize(width)) {
    return CUT_WRITE_BAD_SIZE;
  }
  uint8_t header[CutHeader::kSize];
  codec::put16(header + CutHeader::kWidth, static_cast<uint16_t>(width));
  codec::put16(header + CutHeader::kHeight, static_cast<uint16_t>(height));
  codec::put16(header + CutHeader::kReserved, 0);
  return writeAll(writer, header, CutHeader::kSize) ? CUT_WRITTEN : CUT_WRITE_FAILED;
}

extern "C" CutWriteStatus cutWriterRow(CutWriter* writer, const uint8_t* row) {
  uint32_t length = 0;
  // The result needs no test: it is 0 only for widths above 65535, which cutWriterStart refuses.
  cutEncodeRow(writer->width, row, writer->packing, writer->packingSize, &length);
  // Past CUTCODEC_ANY_CONTENT_WIDTH a row that packs badly no longer fits its length word.
  if (length > CUTCODEC_MAX_ROW_BYTES) return CUT_WRITE_ROW_TOO_LONG;
  uint8_t lengthWord[CutRow::kLengthSize];
  codec::put16(lengthWord, static_cast<uint16_t>(length));
  // The length goes first, and if that write fails the packed bytes are not attempted.
  if (!writeAll(writer, lengthWord, CutRow::kLengthSize) ||
      !writeAll(writer, writer->packing, length)) {
    return CUT_WRITE_FAILED;
  }
  return CUT_WRITTEN;
}

extern "C" const char* cutWriteStatusText(CutWriteStatus status) {
  switch (status) {
    case CUT_WRITTEN:
      return "written";
    case CUT_WRITE_BAD_SIZE:
      return "a CUT file holds 1 to 65535 pixels across and at most 65535 rows";
    case CUT_WRITE_ROW_TOO_LONG:
      return "a row packs into more than a CUT row holds";
    case CUT_WRITE_FAILED:
      return "a write failed";
  }
  // Reached only by a value outside the enum.
  return "unknown write status";
}
