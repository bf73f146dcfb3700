#include "cut/probe.h"

#include "filter/records.h"
#include "runtime/io.h"

int32_t cutProbe(int32_t handle, uint8_t* header, bool walk) {
  if (handle == 0) return 0;
  ioSeek(handle, 0, 0);
  // Bytes a short read did not supply are never tested.
  if (ioRead(handle, header, kCutHeaderSize) != static_cast<int32_t>(kCutHeaderSize)) return 0;
  if (load16(header, kCutHeaderWidth) == 0) return 0;
  uint16_t height = load16(header, kCutHeaderHeight);
  if (height == 0) return 0;
  if (load16(header, kCutHeaderReserved) != 0) return 0;
  if (!walk) return 1;
  for (uint16_t row = 0; row < height; ++row) {
    uint8_t length[kCutRowLengthSize];
    if (ioRead(handle, length, kCutRowLengthSize) != static_cast<int32_t>(kCutRowLengthSize)) {
      return 0;
    }
    uint16_t packed = load16(length, 0);
    if (packed == 0) return 0;
    if (ioSeek(handle, packed, 1) <= 0) return 0;
  }
  return 1;
}
