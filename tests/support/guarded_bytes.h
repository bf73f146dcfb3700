// SPDX-License-Identifier: MIT
#pragma once

// Bytes that end where a page nobody may touch begins: a read or a write one byte past
// them faults, in every build and not only under ASan.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test {

class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* mapping_ = nullptr;
  size_t mapped_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace test
