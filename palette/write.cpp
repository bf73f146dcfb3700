// The palette writer: one write for the header, one per entry and one per padding
// byte, 729 in all, and no seek. The first write that puts fewer bytes than asked
// ends it: a palette cut short is not a palette file.

#include "abi/records.h"
#include "abi/status.h"
#include "format/pal_layout.h"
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
  uint8_t entries[PalEntry::kCount][PalEntry::kSize] = {};
  for (uint32_t i = 0; i < PalEntry::kCount; ++i) {
    entries[i][0] = colors[4 * i + 2];
    entries[i][2] = colors[4 * i + 1];
    entries[i][4] = colors[4 * i + 0];
  }

  bool written = true;
  auto write = [&](const uint8_t* bytes, uint32_t count) {
    if (written) written = ioWrite(handle, bytes, count) == static_cast<int32_t>(count);
  };
  write(PalHeader::kBytes, PalHeader::kSize);
  static constexpr uint8_t kZero = 0;
  uint32_t offset = palWalkEntries([&](uint32_t index) { write(entries[index], PalEntry::kSize); },
                                   [&] { write(&kZero, 1); });
  for (; offset < kPalBlockSize && written; ++offset) write(&kZero, 1);
  held.close(handle);
  return written ? SUCCESS : ERROR_FILE_OPEN;
}
