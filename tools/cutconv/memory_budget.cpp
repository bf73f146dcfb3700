// SPDX-License-Identifier: MIT
#include "tools/cutconv/memory_budget.h"

#include <algorithm>

#include "tools/cutconv/system.h"

namespace cutconv {

uint64_t MemoryBudget::forThisProcess() {
  constexpr uint64_t kMiB = 1024 * 1024;
  const uint64_t wide = sizeof(void*) == 4 ? 1536 * kMiB : 16384 * kMiB;
  return std::min(wide, sys::addressSpaceLeft() / 2);
}

MemoryBudget::Hold MemoryBudget::admit(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  // Both conditions matter: the ticket keeps the order of asking, and holds_ == 0 lets in a job
  // larger than the budget, which could otherwise never fit.
  changed_.wait(lock,
                [&] { return ticket == serving_ && (holds_ == 0 || held_ + bytes <= budget_); });
  ++serving_;
  held_ += bytes;
  ++holds_;
  // The next ticket may fit as well, and its thread can be any of the waiting ones, so all are
  // woken to check.
  changed_.notify_all();
  return Hold(this, bytes);
}

unsigned MemoryBudget::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<unsigned>(nextTicket_ - serving_);
}

void MemoryBudget::release(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ -= bytes;
  --holds_;
  changed_.notify_all();
}

uint64_t wholePictureBytes(uint32_t width, uint32_t height, bool indexed, bool interlaced) {
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  // A truecolour picture of 1000 x 1000 comes to 8,000,000 bytes, or 16,000,000 when interlaced;
  // an indexed one to 2,000,000 or 4,000,000.
  const uint64_t converted = pixels * (indexed ? 2 : 3 + 1 + 4);
  return converted + (interlaced ? pixels * (indexed ? 2 : 8) : 0);
}

}  // namespace cutconv
