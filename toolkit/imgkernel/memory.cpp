// SPDX-License-Identifier: MIT
// Kernel memory, counted so tests can prove that every path gives back what it took.
//
// The loader and the saver take a block for every row and give it back before the
// next, and a C runtime's heap is slow at that (twice as slow under Wine as glibc's,
// with a lock each way). So a freed block of up to 64 KiB is kept as a spare for the
// next request it is large enough for: one spare per stripe of threads, so that
// requests on parallel threads do not pass one slot between cores. Every block
// carries its capacity in front of it.

#include "toolkit/imgkernel/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#if !defined(ASAN_POISON_MEMORY_REGION)
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include "toolkit/imgkernel/imgkernel.h"

namespace {

std::atomic<int32_t> liveBlocks{0};
std::atomic<int32_t> allocations{0};
std::atomic<int32_t> failCountdown{0};
std::atomic<uint32_t> lastSize{0};

// In front of each block; 16 bytes keep the C runtime's alignment.
struct alignas(16) BlockHeader {
  uint32_t capacity;
};
constexpr uint32_t kLargestSpare = 64 * 1024;
constexpr uint32_t kStripes = 16;
// Under ASan a spare's bytes are poisoned, and a reused one opens only the bytes asked
// for, so a use after kernelFree and a write past a block are still found.
std::atomic<BlockHeader*> spares[kStripes];

bool shouldFail(uint32_t size) {
  allocations.fetch_add(1);
  lastSize.store(size, std::memory_order_relaxed);
  int32_t current = failCountdown.load();
  while (current > 0) {
    if (failCountdown.compare_exchange_weak(current, current - 1)) return current == 1;
  }
  return false;
}

std::atomic<BlockHeader*>& stripe() {
#if defined(_WIN32)
  const auto thread = static_cast<uint32_t>(GetCurrentThreadId());
#else
  // pthread_t is the thread's control block here: page-aligned bits tell nothing.
  const auto thread = static_cast<uint32_t>(pthread_self() >> 12);
#endif
  return spares[(thread ^ thread >> 7) % kStripes];
}

void* payload(BlockHeader* header) { return header + 1; }
BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* newBlock(uint32_t size) {
  if (size > UINT32_MAX - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  header->capacity = size;
  return payload(header);
}

// A spare of at least size bytes from this thread's stripe, or null.
void* spareBlock(uint32_t size) {
  if (size > kLargestSpare) return nullptr;
  BlockHeader* spare = stripe().exchange(nullptr);
  if (spare == nullptr) return nullptr;
  if (spare->capacity < size) {
    std::free(spare);
    return nullptr;
  }
  ASAN_UNPOISON_MEMORY_REGION(payload(spare), size);
  return payload(spare);
}

}  // namespace

void kernelReleaseSpareBlocks() {
  for (std::atomic<BlockHeader*>& spare : spares) std::free(spare.exchange(nullptr));
}

#if !defined(_WIN32)
// The kernel's own DllMain gives them back on Windows, when the kernel is unloaded
// and not when the process ends.
__attribute__((destructor)) static void releaseOnUnload() { kernelReleaseSpareBlocks(); }
#endif

extern "C" {

void* CUT_STDCALL kernelAlloc(uint32_t size) {
  if (shouldFail(size)) return nullptr;
  if (size == 0) size = 1;
  void* block = spareBlock(size);
  if (block == nullptr) block = newBlock(size);
  if (block != nullptr) liveBlocks.fetch_add(1);
  return block;
}

void* CUT_STDCALL kernelAllocZeroed(uint32_t size, uint32_t count) {
  const uint64_t total = static_cast<uint64_t>(size) * count;
  if (shouldFail(static_cast<uint32_t>(total))) return nullptr;
  if (total > UINT32_MAX) return nullptr;
  const uint32_t bytes = total == 0 ? 1 : static_cast<uint32_t>(total);
  void* block = spareBlock(bytes);
  if (block == nullptr) block = newBlock(bytes);
  if (block == nullptr) return nullptr;
  std::memset(block, 0, bytes);
  liveBlocks.fetch_add(1);
  return block;
}

void CUT_STDCALL kernelFree(void* block) {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1);
  BlockHeader* header = headerOf(block);
  if (header->capacity > kLargestSpare) {
    std::free(header);
    return;
  }
  ASAN_POISON_MEMORY_REGION(block, header->capacity);
  std::free(stripe().exchange(header));
}

int32_t CUT_STDCALL kernelTestLiveBlocks() { return liveBlocks.load(); }
int32_t CUT_STDCALL kernelTestAllocationCount() { return allocations.load(); }
uint32_t CUT_STDCALL kernelTestLastAllocationSize() { return lastSize.load(); }
void CUT_STDCALL kernelTestFailAllocation(int32_t n) { failCountdown.store(n); }
}
