// SPDX-License-Identifier: MIT
#pragma once

// Little-endian 16-bit words, as every CUT and .PAL field is.

#include <cstdint>

namespace codec {

inline uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline void put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace codec
