// SPDX-License-Identifier: MIT
#pragma once

// Building CUT and palette file bytes for tests, independently of the module's own
// encoder and writer.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

// A CUT file of the given header words and packed rows (each row: packets and end
// marker, without its length word).
Bytes cutFile(uint16_t width, uint16_t height, const std::vector<Bytes>& packedRows,
              uint16_t reserved = 0);
// A row packed as literals of at most 126 pixels each, then the end marker 0x00.
Bytes literalRow(const Bytes& pixels);
// A 2048-byte palette file whose entry i is (red[i], green[i], blue[i]).
Bytes paletteFile(const Bytes& red, const Bytes& green, const Bytes& blue);
// Deterministic pseudo-random bytes.
Bytes noise(size_t count, uint32_t seed);
// n bytes of v.
inline Bytes repeat(size_t n, uint8_t v) { return Bytes(n, v); }
// The parts one after another.
Bytes concat(std::initializer_list<Bytes> parts);

}  // namespace test
