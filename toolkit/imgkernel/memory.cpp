// Kernel memory, counted so tests can prove that every path gives back what it took.

#include <atomic>
#include <cstdlib>

#include "toolkit/imgkernel/imgkernel.h"

namespace {
std::atomic<int32_t> liveBlocks{0};
std::atomic<int32_t> allocations{0};
std::atomic<int32_t> failCountdown{0};
std::atomic<uint32_t> lastSize{0};

bool shouldFail(uint32_t size) {
  allocations.fetch_add(1);
  lastSize.store(size);
  int32_t current = failCountdown.load();
  while (current > 0) {
    if (failCountdown.compare_exchange_weak(current, current - 1)) return current == 1;
  }
  return false;
}
}  // namespace

extern "C" {

void* CUT_STDCALL kernelAlloc(uint32_t size) {
  if (shouldFail(size)) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) liveBlocks.fetch_add(1);
  return block;
}

void* CUT_STDCALL kernelAllocZeroed(uint32_t size, uint32_t count) {
  if (shouldFail(size * count)) return nullptr;
  void* block = std::calloc(size == 0 ? 1 : size, count == 0 ? 1 : count);
  if (block != nullptr) liveBlocks.fetch_add(1);
  return block;
}

void CUT_STDCALL kernelFree(void* block) {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1);
  std::free(block);
}

int32_t CUT_STDCALL kernelTestLiveBlocks() { return liveBlocks.load(); }
int32_t CUT_STDCALL kernelTestAllocationCount() { return allocations.load(); }
uint32_t CUT_STDCALL kernelTestLastAllocationSize() { return lastSize.load(); }
void CUT_STDCALL kernelTestFailAllocation(int32_t n) { failCountdown.store(n); }
}
