// SPDX-License-Identifier: MIT
#include "tools/cutconv/imagequant_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace cutconv {

// In front of each block: the links of its quantisation's list, and how far the
// block lies from the malloc'd start.
struct ImagequantMemory::Block {
  Block* previous;
  Block* next;
  size_t offset;
};

namespace {

// Its SSE code loads 16 bytes at a time from aligned addresses; a C library's malloc
// may give only 8 (msvcrt's on 32-bit Windows).
constexpr size_t kAlignment = 16;
constexpr size_t kFront =
    (sizeof(ImagequantMemory::Block) + kAlignment - 1) / kAlignment * kAlignment;

thread_local ImagequantMemory* current = nullptr;

ImagequantMemory::Block* headerOf(void* block) {
  return reinterpret_cast<ImagequantMemory::Block*>(static_cast<unsigned char*>(block) - kFront);
}

void release(ImagequantMemory::Block* header) {
  std::free(reinterpret_cast<unsigned char*>(header) + kFront - header->offset);
}

}  // namespace

ImagequantMemory::ImagequantMemory() { current = this; }

ImagequantMemory::~ImagequantMemory() {
  while (blocks != nullptr) {
    Block* next = blocks->next;
    release(blocks);
    blocks = next;
  }
  current = nullptr;
}

void* imagequantAllocate(size_t size) {
  ImagequantMemory* memory = current;
  unsigned char* start = size <= SIZE_MAX - kFront - kAlignment
                             ? static_cast<unsigned char*>(std::malloc(size + kFront + kAlignment))
                             : nullptr;
  if (start == nullptr) {
    if (memory != nullptr) std::longjmp(memory->exhausted, 1);
    return nullptr;
  }
  const size_t misalignment = reinterpret_cast<uintptr_t>(start + kFront) % kAlignment;
  const size_t offset = kFront + (misalignment == 0 ? 0 : kAlignment - misalignment);
  unsigned char* block = start + offset;
  auto* header = headerOf(block);
  *header = {nullptr, memory != nullptr ? memory->blocks : nullptr, offset};
  if (memory != nullptr) {
    if (memory->blocks != nullptr) memory->blocks->previous = header;
    memory->blocks = header;
  }
  return block;
}

void imagequantFree(void* block) {
  if (block == nullptr) return;
  ImagequantMemory::Block* header = headerOf(block);
  if (current != nullptr) {
    if (header->previous != nullptr) header->previous->next = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
    if (current->blocks == header) current->blocks = header->next;
  }
  release(header);
}

}  // namespace cutconv
