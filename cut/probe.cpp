#include "cut/probe.h"

#include "abi/records.h"
#include "runtime/io.h"

int32_t cutProbe(int32_t handle, uint8_t* header, bool walk) {
  if (handle == 0) return 0;
  ioSeek(handle, 0, 0);
  // Bytes a short read did not supply are never tested.
  if (ioRead(handle, header, CutHeader::kSize) != static_cast<int32_t>(CutHeader::kSize)) return 0;
  if (load16(header, CutHeader::kWidth) == 0) return 0;
  uint16_t height = load16(header, CutHeader::kHeight);
  if (height == 0) return 0;
  if (load16(header, CutHeader::kReserved) != 0) return 0;
  if (!walk) return 1;
  for (uint16_t row = 0; row < height; ++row) {
    uint8_t length[CutRow::kLengthSize];
    if (ioRead(handle, length, CutRow::kLengthSize) != static_cast<int32_t>(CutRow::kLengthSize)) {
      return 0;
    }
    uint16_t packed = load16(length, 0);
    if (packed == 0) return 0;
    if (ioSeek(handle, packed, 1) <= 0) return 0;
  }
  return 1;
}
