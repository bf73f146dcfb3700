// The loader: one row of pixels and one row of packed data at a time, two reads and
// one callback per row.

#include "cut/load.h"

#include <cstring>

#include "abi/records.h"
#include "abi/status.h"
#include "cut/codec.h"
#include "cut/probe.h"
#include "kernel/kernel.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "runtime/context.h"
#include "runtime/io.h"

void cutReleaseHoldings(LoadHoldings& holdings) {
  palReleaseHoldings(holdings.palette);
  // Cleared before release, so a release that faults is never repeated.
  LoadHoldings held = holdings;
  holdings = LoadHoldings{};
  if (held.packed != nullptr) kernelFree(held.packed);
  if (held.row != nullptr) kernelFree(held.row);
  // 0 counts as no handle and is never closed.
  if (held.handle != kNoHandle && held.handle != 0) ioClose(held.handle);
}

namespace {

int32_t releaseWith(LoadHoldings& holdings, int32_t status) {
  cutReleaseHoldings(holdings);
  return status;
}

bool readExactly(int32_t handle, void* buffer, uint32_t count) {
  return ioRead(handle, buffer, count) == static_cast<int32_t>(count);
}

}  // namespace

int32_t cutLoad(const uint8_t* request, LoadHoldings& holdings) {
  int32_t handle =
      ioOpen(loadPointer<const char*>(request, LoadRequest::kName), kOpenReadFlags, kOpenReadMode);
  if (handle == kNoHandle) return ERROR_FILE_OPEN;
  holdings.handle = handle;

  uint8_t header[CutHeader::kSize];
  if (!cutProbe(handle, header, false)) return releaseWith(holdings, ERROR_FILE_FORMAT);
  const uint16_t width = load16(header, CutHeader::kWidth);
  const uint16_t height = load16(header, CutHeader::kHeight);

  holdings.row = static_cast<uint8_t*>(kernelAlloc(width));
  if (holdings.row == nullptr) return releaseWith(holdings, ERROR_NO_MEMORY);
  // A short first row must not hand the host uninitialised memory.
  std::memset(holdings.row, 0, width);

  palRead(loadPointer<void*>(request, LoadRequest::kBitmap),
          loadPointer<const char*>(request, LoadRequest::kName), holdings.palette);

  for (uint16_t r = 0; r < height; ++r) {
    uint8_t lengthWord[CutRow::kLengthSize];
    // Bytes that a read did not supply are never used.
    if (!readExactly(handle, lengthWord, CutRow::kLengthSize))
      return releaseWith(holdings, ERROR_BAD_ROW);
    uint16_t length = load16(lengthWord, 0);
    if (length == 0) return releaseWith(holdings, ERROR_BAD_ROW);
    holdings.packed = static_cast<uint8_t*>(kernelAlloc(length));
    if (holdings.packed == nullptr) return releaseWith(holdings, ERROR_NO_MEMORY);
    if (!readExactly(handle, holdings.packed, length)) return releaseWith(holdings, ERROR_BAD_ROW);
    if (!cutDecodeRow(length, holdings.packed, holdings.row, width)) {
      return releaseWith(holdings, ERROR_BAD_ROW);
    }
    uint32_t flags =
        kRowFlagsAlways | (r == 0 ? kRowFlagFirst : 0) | (r == height - 1 ? kRowFlagLast : 0);
    auto callback = loadPointer<RowCallback>(request, LoadRequest::kRowCallback);
    int32_t result = callback(load32(request, LoadRequest::kCallbackContext),
                              loadPointer<void*>(request, LoadRequest::kBitmap), holdings.row,
                              flags, r, 1, load32(request, LoadRequest::kCallbackValue));
    if (result != SUCCESS) return releaseWith(holdings, result);
    uint8_t* packed = holdings.packed;
    holdings.packed = nullptr;
    kernelFree(packed);
  }
  return releaseWith(holdings, SUCCESS);
}
