// SPDX-License-Identifier: MIT
// The palette reader. The file is closed before the kernel is called. The calls a
// host's file operations see are fixed: padding is skipped by reading it one byte at a
// time, never by seeking. What the bytes mean is the codec library's to say.

#include <algorithm>
#include <cstring>

#include "abi/records.h"
#include "codec/cutcodec.h"
#include "codec/pal_layout.h"
#include "kernel/kernel.h"
#include "palette/palette.h"
#include "palette/path.h"
#include "runtime/io.h"

namespace {

// Reads the file as far as the header allows into file, at each byte's own offset, and
// returns how many bytes from the start the reads supplied without a gap.
size_t readFile(int32_t handle, uint8_t (&file)[CUTCODEC_PALETTE_FILE_SIZE]) {
  size_t supplied = 0;
  bool gap = false;
  auto read = [&](size_t at, uint32_t count) {
    const int32_t got = ioRead(handle, file + at, count);
    if (gap) return got;
    const size_t n = got < 0 ? 0 : std::min<size_t>(static_cast<size_t>(got), count);
    supplied = at + n;
    gap = n < count;
    return got;
  };
  // A header too short to test is no palette file: nothing more is read.
  if (read(0, PalHeader::kSize) < static_cast<int32_t>(PalHeader::kTestedBytes)) return supplied;
  size_t at = PalHeader::kSize;
  palWalkEntries(
      [&](uint32_t) {
        read(at, PalEntry::kSize);
        at += PalEntry::kSize;
      },
      [&] { read(at++, 1); });
  return supplied;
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
  uint8_t file[CUTCODEC_PALETTE_FILE_SIZE] = {};
  const size_t supplied = readFile(handle, file);
  held.close(handle);
  CutPalette palette;
  cutParsePalette(file, supplied, &palette);
  // Entries a short file leaves unread are black.
  uint8_t* colors =
      palette.state != CUT_PALETTE_DAMAGED ? held.take(layout::BitmapDesc::kPaletteSize) : nullptr;
  if (colors == nullptr) {
    // A bitmap never keeps a stale palette because its palette file was bad.
    kernelDefaultColors(bitmap);
    return;
  }
  for (uint32_t i = 0; i < PalEntry::kCount; ++i) {
    colors[4 * i + 0] = palette.rgb[i][2];
    colors[4 * i + 1] = palette.rgb[i][1];
    colors[4 * i + 2] = palette.rgb[i][0];
    colors[4 * i + 3] = 0;
  }
  kernelSetColors(bitmap, colors, load32(bitmap, layout::BitmapDesc::kColorWord));
  held.giveBack(colors);
}
