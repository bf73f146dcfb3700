// SPDX-License-Identifier: MIT
// Bitmap palettes and row order.

#include <cstring>
#include <vector>

#include "toolkit/imgkernel/imgkernel.h"

extern "C" {

int32_t CUT_STDCALL kernelGetColors(void* bitmap, uint32_t first, uint32_t count, void* colors) {
  auto* bmp = static_cast<BitmapDesc*>(bitmap);
  // Written as a subtraction because first + count could wrap around. With first 250, a count of 6
  // passes and a count of 7 returns 0 with nothing copied.
  if (first > 256 || count > 256 - first) return 0;
  std::memcpy(colors, bmp->palette + 4 * first, 4 * count);
  return 1;
}

// Replaces the whole palette: colors must hold 256 entries of 4 bytes, whatever the ignored last
// argument says.
int32_t CUT_STDCALL kernelSetColors(void* bitmap, const void* colors, uint32_t) {
  std::memcpy(static_cast<BitmapDesc*>(bitmap)->palette, colors, 1024);
  return 1;
}

// The default palette is a grey ramp: entry i is (i, i, i, 0).
int32_t CUT_STDCALL kernelDefaultColors(void* bitmap) {
  auto* bmp = static_cast<BitmapDesc*>(bitmap);
  for (int i = 0; i < 256; ++i) {
    uint8_t* entry = bmp->palette + 4 * i;
    entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
    entry[3] = 0;
  }
  return 1;
}

int32_t CUT_STDCALL kernelSetRowOrder(void*, void* bitmap, uint32_t, uint32_t order) {
  auto* bmp = static_cast<BitmapDesc*>(bitmap);
  // Rows move only when the order changes, so repeating a call leaves the picture as it is. A
  // bitmap without pixels just records the new order.
  if (bmp->rowOrder != order && bmp->pixels != nullptr && bmp->height > 1) {
    std::vector<uint8_t> spare(bmp->stride);
    // With 5 rows this swaps 0 with 4 and 1 with 3; row 2 stays.
    for (uint32_t top = 0, bottom = bmp->height - 1; top < bottom; ++top, --bottom) {
      uint8_t* a = bmp->pixels + static_cast<size_t>(top) * bmp->stride;
      uint8_t* b = bmp->pixels + static_cast<size_t>(bottom) * bmp->stride;
      std::memcpy(spare.data(), a, bmp->stride);
      std::memcpy(a, b, bmp->stride);
      std::memcpy(b, spare.data(), bmp->stride);
    }
  }
  bmp->rowOrder = order;
  return 1;
}
}
