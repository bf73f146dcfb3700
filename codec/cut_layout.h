// SPDX-License-Identifier: MIT
#pragma once

// A CUT image file, little-endian, with no magic number and no palette:
//
//   CutHeader (6 bytes)
//     0  u16  width, 1..65535
//     2  u16  height, 1..65535
//     4  u16  reserved, 0
//   then exactly height CutRow records, row 0 first:
//     0  u16  n, packed bytes that follow, 1..65535
//     2  n    packets, then one end marker (0x00 or 0x80)
//
// A packet starts with a count byte c: c < 0x80 is a literal of the next c pixels;
// c >= 0x80 repeats the one next byte c - 0x80 times. Bytes after the last row
// record are never read.

#include <cstdint>

namespace CutHeader {
constexpr uint32_t kSize = 6;
constexpr uint32_t kWidth = 0;
constexpr uint32_t kHeight = 2;
constexpr uint32_t kReserved = 4;
}  // namespace CutHeader

namespace CutRow {
constexpr uint32_t kLengthSize = 2;  // the length word in front of the packed bytes
}  // namespace CutRow

constexpr uint32_t kCutMaxDimension = 65535;
