// SPDX-License-Identifier: MIT
// The loader: one row of pixels and one row of packed data at a time, two reads and
// one callback per row.

#include "cut/load.h"

#include <cstring>

#include "abi/records.h"
#include "abi/status.h"
#include "codec/cut_layout.h"
#include "codec/cutcodec.h"
#include "cut/probe.h"
#include "cut/through_io.h"
#include "palette/palette.h"

int32_t cutLoad(uint8_t* request, Request& held) {
  int32_t handle =
      held.openForReading(loadPointer<const char*>(request, layout::LoadRequest::kName));
  if (handle == kNoHandle) return ERROR_FILE_OPEN;

  uint8_t header[CutHeader::kSize];
  if (!cutProbe(handle, header, false)) return ERROR_FILE_FORMAT;
  const uint16_t width = load16(header, CutHeader::kWidth);
  const uint16_t height = load16(header, CutHeader::kHeight);

  uint8_t* row = held.take(width);
  if (row == nullptr) return ERROR_NO_MEMORY;
  // A short first row must not hand the host uninitialised memory.
  std::memset(row, 0, width);

  palRead(loadPointer<void*>(request, layout::LoadRequest::kBitmap),
          loadPointer<const char*>(request, layout::LoadRequest::kName), held);

  for (uint16_t r = 0; r < height; ++r) {
    // Every damage of a row is the host's ERROR_BAD_ROW; bytes a read did not supply
    // are never used.
    uint16_t length = 0;
    if (cutReadRowLength(readThroughIo, &handle, &length) != CUT_SOUND) return ERROR_BAD_ROW;
    uint8_t* packed = held.take(length);
    if (packed == nullptr) return ERROR_NO_MEMORY;
    if (cutReadRowData(readThroughIo, &handle, packed, length) != CUT_SOUND) return ERROR_BAD_ROW;
    if (cutDecodeRow(length, packed, row, width) != CUT_SOUND) return ERROR_BAD_ROW;
    uint32_t flags = CUT_ROW | (r == 0 ? CUT_ROW_FIRST : 0) | (r == height - 1 ? CUT_ROW_LAST : 0);
    auto callback = loadPointer<CutRowCallback>(request, layout::LoadRequest::kRowCallback);
    int32_t result = callback(load32(request, layout::LoadRequest::kCallbackContext),
                              loadPointer<void*>(request, layout::LoadRequest::kBitmap), row, flags,
                              r, 1, load32(request, layout::LoadRequest::kCallbackValue));
    if (result != SUCCESS) return result;
    held.giveBack(packed);
  }
  return SUCCESS;
}
