// SPDX-License-Identifier: MIT
#pragma once

// Fields of the records that cross the module boundary may be unaligned (the settings
// pointer of a save request lies at 0x77e), so every access copies bytes, little-endian;
// pointers travel as 32-bit words.

#include <cstdint>
#include <cstring>

static_assert(sizeof(void*) == 4, "the request records hold 32-bit pointers");

inline uint16_t load16(const void* base, uint32_t offset) {
  uint8_t b[2];
  std::memcpy(b, static_cast<const uint8_t*>(base) + offset, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t load32(const void* base, uint32_t offset) {
  uint8_t b[4];
  std::memcpy(b, static_cast<const uint8_t*>(base) + offset, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline void store16(void* base, uint32_t offset, uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  std::memcpy(static_cast<uint8_t*>(base) + offset, b, 2);
}

inline void store32(void* base, uint32_t offset, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  std::memcpy(static_cast<uint8_t*>(base) + offset, b, 4);
}

// Pointers cross the interface as 32-bit words, both ways.
template <typename T>
inline T pointerFromWord(uint32_t word) {
  return reinterpret_cast<T>(static_cast<uintptr_t>(word));
}

template <typename T>
inline T loadPointer(const void* base, uint32_t offset) {
  return pointerFromWord<T>(load32(base, offset));
}

inline uint32_t pointerWord(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
