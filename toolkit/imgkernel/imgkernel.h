// SPDX-License-Identifier: MIT
#pragma once

// The toolkit's side of the imaging kernel: its bitmap record and the controls that
// only tests use. The operations themselves are declared where the module
// imports them.

#include <cstddef>
#include <cstdint>

#include "include/cutfilter.h"
#include "kernel/kernel.h"

// A toolkit bitmap is the public header's BitmapDesc. A zero-filled one with width,
// height and bitsPerPixel set is a valid bitmap without pixel storage: every palette
// operation works on it.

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
