// SPDX-License-Identifier: MIT
#pragma once

// The operations the module imports from the toolkit's imaging kernel. All take and
// give 32-bit values; a bitmap is a pointer to the host's bitmap record.

#include <cstdint>

#include "abi/callconv.h"

#if defined(_WIN32)
#if defined(IMGKERNEL_BUILD)
#define KERNEL_API __declspec(dllexport)
#else
#define KERNEL_API __declspec(dllimport)
#endif
#else
#define KERNEL_API __attribute__((visibility("default")))
#endif

extern "C" {

// A block of size bytes, or null. Content undefined.
KERNEL_API void* CUT_STDCALL kernelAlloc(uint32_t size);
// A zero-filled block of size × count bytes, or null.
KERNEL_API void* CUT_STDCALL kernelAllocZeroed(uint32_t size, uint32_t count);
KERNEL_API void CUT_STDCALL kernelFree(void* block);

// The default file operations: the entries of a new thread's I/O table.
KERNEL_API int32_t CUT_STDCALL kernelFileOpen(const char* name, uint32_t flags, uint32_t mode,
                                              uint32_t user);
KERNEL_API int32_t CUT_STDCALL kernelFileRead(int32_t handle, void* buffer, uint32_t count,
                                              uint32_t user);
KERNEL_API int32_t CUT_STDCALL kernelFileWrite(int32_t handle, const void* buffer, uint32_t count,
                                               uint32_t user);
KERNEL_API int32_t CUT_STDCALL kernelFileSeek(int32_t handle, int32_t offset, uint32_t origin,
                                              uint32_t user);
KERNEL_API int32_t CUT_STDCALL kernelFileClose(int32_t handle, uint32_t user);

// Bitmap palettes: 256 entries of blue, green, red, reserved.
KERNEL_API int32_t CUT_STDCALL kernelGetColors(void* bitmap, uint32_t first, uint32_t count,
                                               void* colors);
KERNEL_API int32_t CUT_STDCALL kernelSetColors(void* bitmap, const void* colors, uint32_t word);
KERNEL_API int32_t CUT_STDCALL kernelDefaultColors(void* bitmap);
KERNEL_API int32_t CUT_STDCALL kernelSetRowOrder(void* reserved, void* bitmap, uint32_t word,
                                                 uint32_t order);

KERNEL_API int32_t CUT_STDCALL kernelStartup();
KERNEL_API uint32_t CUT_STDCALL kernelGetThreadValue();
KERNEL_API int32_t CUT_STDCALL kernelSetThreadValue(uint32_t value);
}
