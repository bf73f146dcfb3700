#pragma once

// The toolkit's side of the imaging kernel: the full bitmap record and the controls
// that only tests use. The operations themselves are declared where the module
// imports them.

#include <cstddef>
#include <cstdint>

#include "kernel/kernel.h"

// A toolkit bitmap. A zero-filled record with width, height and bitsPerPixel set is a
// valid bitmap without pixel storage: every palette operation works on it.
//
//   0x00  kind          first word, passed on to kernelSetRowOrder
//   0x04  pixels        row storage, height rows of stride bytes, or null
//   0x08  stride        bytes from one stored row to the next
//   0x0c  width
//   0x10  height
//   0x14  bitsPerPixel
//   0x18  reserved[4]
//   0x28  colorWord     passed on to kernelSetColors
//   0x2c  reserved
//   0x30  rowOrder      1 = rows stored top first (the order CUT files use)
//   0x34  reserved[3]
//   0x40  palette       256 × (blue, green, red, reserved)
struct BitmapDesc {
  uint32_t kind;
  uint8_t* pixels;
  uint32_t stride;
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;
  uint32_t reserved18[4];
  uint32_t colorWord;
  uint32_t reserved2c;
  uint32_t rowOrder;
  uint32_t reserved34[3];
  uint8_t palette[1024];
};
static_assert(offsetof(BitmapDesc, width) == 0x0c);
static_assert(offsetof(BitmapDesc, height) == 0x10);
static_assert(offsetof(BitmapDesc, bitsPerPixel) == 0x14);
static_assert(offsetof(BitmapDesc, colorWord) == 0x28);
static_assert(offsetof(BitmapDesc, rowOrder) == 0x30);
static_assert(offsetof(BitmapDesc, palette) == 0x40);
static_assert(sizeof(BitmapDesc) < 65536);

extern "C" {
// Blocks handed out and not yet given back.
KERNEL_API int32_t CUT_STDCALL kernelTestLiveBlocks();
// Allocations made since the kernel was loaded.
KERNEL_API int32_t CUT_STDCALL kernelTestAllocationCount();
// The byte count of the most recent allocation.
KERNEL_API uint32_t CUT_STDCALL kernelTestLastAllocationSize();
// Makes the n-th allocation from now fail (1 = the next one); 0 turns it off.
KERNEL_API void CUT_STDCALL kernelTestFailAllocation(int32_t n);
// How often kernelStartup has been called.
KERNEL_API int32_t CUT_STDCALL kernelTestStartupCount();
// Threads whose per-thread value the kernel keeps now.
KERNEL_API int32_t CUT_STDCALL kernelTestThreadValues();
// How often the default file operations reached the operating system.
KERNEL_API int32_t CUT_STDCALL kernelTestSystemCalls();
}
