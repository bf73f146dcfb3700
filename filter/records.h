#pragma once

// Records that cross the module boundary, as byte offsets into the host's memory.
// Fields may be unaligned (the settings pointer of a save request lies at 0x77e), so
// every access copies bytes; pointers travel as 32-bit words.
//
// InfoRequest             FileInfo (written only on success)
//   0x04 file handle        0x04 format code, 108
//   0x08 FileInfo*          0x18 width        0x1c height
//   0x3c settings*          0x20 bits per pixel, 8
//                           0x28 image size, stride × height
//                           0x2c compression name, 20 bytes
//                           0x40 1            0x44 0
//
// BitmapDesc, the fields the module reads or passes on
//   0x00 first word (to kernelSetRowOrder)   0x0c width   0x10 height
//   0x14 bits per pixel   0x28 word (to kernelSetColors)   0x30 row order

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

constexpr uint32_t kInfoRequestHandle = 0x04;
constexpr uint32_t kInfoRequestFileInfo = 0x08;
constexpr uint32_t kInfoRequestSettings = 0x3c;

constexpr uint32_t kFileInfoFormat = 0x04;
constexpr uint32_t kFileInfoWidth = 0x18;
constexpr uint32_t kFileInfoHeight = 0x1c;
constexpr uint32_t kFileInfoBitsPerPixel = 0x20;
constexpr uint32_t kFileInfoImageSize = 0x28;
constexpr uint32_t kFileInfoCompression = 0x2c;
constexpr uint32_t kFileInfoHostWord40 = 0x40;
constexpr uint32_t kFileInfoHostWord44 = 0x44;
constexpr uint32_t kCutFormatCode = 108;

constexpr uint32_t kBitmapFirstWord = 0x00;
constexpr uint32_t kBitmapWidth = 0x0c;
constexpr uint32_t kBitmapHeight = 0x10;
constexpr uint32_t kBitmapBitsPerPixel = 0x14;
constexpr uint32_t kBitmapColorWord = 0x28;
constexpr uint32_t kBitmapRowOrder = 0x30;
