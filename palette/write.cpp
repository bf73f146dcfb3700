// SPDX-License-Identifier: MIT
// The palette writer: one write for the header, one per entry and one per padding
// byte, 729 in all, and no seek. The first write that puts fewer bytes than asked
// ends it: a palette cut short is not a palette file. The bytes are the codec
// library's.

#include "abi/records.h"
#include "abi/status.h"
#include "codec/cutcodec.h"
#include "codec/pal_layout.h"
#include "kernel/kernel.h"
#include "palette/palette.h"
#include "palette/path.h"
#include "runtime/io.h"

int32_t palWrite(const char* imageName, void* bitmap, Request& held) {
  char name[kPalNameSize];
  if (palNamesItself(imageName) || !palPath(imageName, name)) return ERROR_FILE_OPEN;
  int32_t handle = held.openForWriting(name);
  if (handle == kNoHandle) return ERROR_FILE_OPEN;

  uint8_t colors[layout::BitmapDesc::kPaletteSize];
  kernelGetColors(bitmap, 0, PalEntry::kCount, colors);
  uint8_t rgb[PalEntry::kCount][3];
  for (uint32_t i = 0; i < PalEntry::kCount; ++i) {
    rgb[i][0] = colors[4 * i + 2];
    rgb[i][1] = colors[4 * i + 1];
    rgb[i][2] = colors[4 * i + 0];
  }
  uint8_t file[CUTCODEC_PALETTE_FILE_SIZE];
  cutWritePalette(rgb, file);

  bool written = true;
  auto write = [&](uint32_t at, uint32_t count) {
    if (written) written = ioWrite(handle, file + at, count) == static_cast<int32_t>(count);
  };
  write(0, PalHeader::kSize);
  uint32_t at = PalHeader::kSize;
  palWalkEntries(
      [&](uint32_t) {
        write(at, PalEntry::kSize);
        at += PalEntry::kSize;
      },
      [&] { write(at++, 1); });
  for (; at < CUTCODEC_PALETTE_FILE_SIZE && written; ++at) write(at, 1);
  held.close(handle);
  return written ? SUCCESS : ERROR_FILE_OPEN;
}
