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

constexpr uint32_t kCutHeaderSize = 6;
constexpr uint32_t kCutHeaderWidth = 0;
constexpr uint32_t kCutHeaderHeight = 2;
constexpr uint32_t kCutHeaderReserved = 4;
constexpr uint32_t kCutRowLengthSize = 2;
constexpr uint32_t kCutMaxDimension = 65535;
