// SPDX-License-Identifier: MIT
#pragma once

// Room in the address space for the jobs of a batch that hold a whole picture (an
// encode that quantises or reads an interlaced PNG): a job is admitted when what it
// will hold fits beside what the running ones hold, else it waits for them. Jobs are
// admitted in the order they ask, so a large one is not passed over for ever; one
// larger than the whole budget runs alone.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cutconv {

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : budget_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // What this process may give whole pictures: most of a 32-bit address space beside
  // the program, its libraries and the streaming jobs, more with 64-bit addresses, and
  // at most half of what a limit on the address space (ulimit -v) leaves.
  static uint64_t forThisProcess();

  // Held bytes, given back when the hold ends.
  class Hold {
   public:
    Hold() = default;
    Hold(MemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    Hold(Hold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (budget_ != nullptr) budget_->release(bytes_);
    }

   private:
    MemoryBudget* budget_ = nullptr;
    uint64_t bytes_ = 0;
  };
  // Waits until bytes fit beside the holds there are (or there are none), after every
  // earlier caller has been admitted.
  Hold admit(uint64_t bytes);
  // Callers of admit waiting now.
  unsigned waiting();

 private:
  void release(uint64_t bytes);

  const uint64_t budget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;
  unsigned holds_ = 0;
  uint64_t nextTicket_ = 0, serving_ = 0;
};

// What an encode holds when it reads its whole picture (width x height pixels) and
// converts it: the picture (1 byte a pixel for indices, 3 for RGB), the indexed image,
// for truecolour the quantiser's RGBA copy, and for an interlaced PNG its raw rows (up
// to 8 bytes a pixel) until every pass is in.
uint64_t wholePictureBytes(uint32_t width, uint32_t height, bool indexed, bool interlaced);

}  // namespace cutconv
