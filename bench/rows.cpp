// SPDX-License-Identifier: MIT
#include "bench/rows.h"

#include "bench/pictures.h"

namespace bench {

// Computes pixels from x and y alone, so a row is identical on every run.
std::vector<uint8_t> photoRow(uint32_t width, uint32_t y) {
  std::vector<uint8_t> row(width);
  for (uint32_t x = 0; x < width; ++x) {
    row[x] = static_cast<uint8_t>((x / 24 + y / 24) * 3 + (mix(x * 65599 + y) & 15));
  }
  return row;
}

std::vector<uint8_t> flatRow(uint32_t width, uint32_t y) {
  std::vector<uint8_t> row(width);
  // At width 4096 this gives five runs of 700 pixels and one of 596.
  for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x / 700 + y / 64);
  return row;
}

std::vector<uint8_t> alternatingRow(uint32_t width, uint32_t y) {
  std::vector<uint8_t> row(width);
  // Past 255 the value wraps to 0, and neighbouring pairs still differ.
  for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(x / 2 + y);
  return row;
}

}  // namespace bench
