// SPDX-License-Identifier: MIT
#pragma once

// The memory libimagequant works in. It does not survive an allocation that fails
// (it frees the null pointer it got, or writes through it), so here an allocation
// that fails ends the quantisation instead: it jumps back to where the quantisation
// began, and every block the quantisation still held is given back there.
//
//   ImagequantMemory memory;
//   if (setjmp(memory.exhausted) != 0) return false;  // out of memory, nothing held
//   liq_attr* attr = liq_attr_create_with_allocator(imagequantAllocate, imagequantFree);
//   ... (no C++ object may be made between the setjmp and the last liq_ call)
//
// The blocks are libimagequant's 16-byte aligned ones, kept in a list of the
// quantisation's own; one quantisation at a time on a thread.

#include <csetjmp>
#include <cstddef>

namespace cutconv {

class ImagequantMemory {
 public:
  ImagequantMemory();
  ~ImagequantMemory();  // gives back what the quantisation did not
  ImagequantMemory(const ImagequantMemory&) = delete;
  ImagequantMemory& operator=(const ImagequantMemory&) = delete;

  std::jmp_buf exhausted;

  struct Block;  // the list's links in front of each block
  Block* blocks = nullptr;
};

void* imagequantAllocate(size_t size);
void imagequantFree(void* block);

}  // namespace cutconv
