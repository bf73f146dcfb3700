// The palette reader. The file is closed before the kernel is called. The calls a
// host's file operations see are fixed: padding is skipped by reading it one byte at a
// time, never by seeking.

#include <cstring>

#include "abi/records.h"
#include "format/pal_layout.h"
#include "kernel/kernel.h"
#include "palette/palette.h"
#include "palette/path.h"
#include "runtime/io.h"

namespace {

// The 256 raw entries, or false when the file is not a palette file.
bool readEntries(int32_t handle, uint8_t (&entries)[PalEntry::kCount][PalEntry::kSize]) {
  uint8_t header[PalHeader::kSize];
  int32_t got = ioRead(handle, header, PalHeader::kSize);
  if (got < static_cast<int32_t>(PalHeader::kTestedBytes)) return false;
  if (header[0] != 0x41 || header[1] != 0x48 || header[6] != 10 || header[7] != 0) return false;
  uint8_t sink;
  palWalkEntries([&](uint32_t index) { ioRead(handle, entries[index], PalEntry::kSize); },
                 [&] { ioRead(handle, &sink, 1); });
  return true;
}

}  // namespace

void palRead(void* bitmap, const char* imageName, Request& held) {
  char name[kPalNameSize];
  int32_t handle = palPath(imageName, name) ? held.openForReading(name) : kNoHandle;
  // A handle of 0 is no file, as it is to the image's probe: nothing is read through it.
  if (handle == kNoHandle || handle == 0) {
    kernelDefaultColors(bitmap);
    return;
  }
  // Entries a short file leaves unread stay black.
  uint8_t entries[PalEntry::kCount][PalEntry::kSize] = {};
  bool valid = readEntries(handle, entries);
  held.close(handle);
  uint8_t* colors = valid ? held.take(layout::BitmapDesc::kPaletteSize) : nullptr;
  if (colors == nullptr) {
    // A bitmap never keeps a stale palette because its palette file was bad.
    kernelDefaultColors(bitmap);
    return;
  }
  for (uint32_t i = 0; i < PalEntry::kCount; ++i) {
    colors[4 * i + 0] = entries[i][4];
    colors[4 * i + 1] = entries[i][2];
    colors[4 * i + 2] = entries[i][0];
    colors[4 * i + 3] = 0;
  }
  kernelSetColors(bitmap, colors, load32(bitmap, layout::BitmapDesc::kColorWord));
  held.giveBack(colors);
}
