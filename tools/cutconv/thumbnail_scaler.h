// SPDX-License-Identifier: MIT
#pragma once

// Shrinks an indexed picture to fit a square of side pixels, row by row: each output
// pixel is the mean colour of the box of source pixels it stands for. It holds one
// output row of sums, so a picture of any size costs a few rows of memory.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace cutconv {

class ThumbnailScaler {
 public:
  // A picture of width × height (both at least 1) that no side exceeds side pixels
  // keeps its size; a larger one keeps its shape, its longer side made side.
  ThumbnailScaler(uint32_t width, uint32_t height, uint32_t side);
  uint32_t width() const { return outWidth_; }
  uint32_t height() const { return outHeight_; }

  // Takes source rows in order (width indices, palette as the kernel keeps it: blue,
  // green, red, reserved) and hands each finished output row, R, G, B, to emit. False
  // when emit is.
  using Emit = std::function<bool(const uint8_t* rgb)>;
  bool addRow(uint32_t index, const uint8_t* row, const std::array<uint8_t, 1024>& palette,
              const Emit& emit);

 private:
  uint32_t width_, height_, outWidth_, outHeight_;
  std::vector<uint32_t> column_;   // the output column of each source column
  std::vector<uint32_t> columns_;  // how many source columns each output column takes
  std::vector<uint64_t> sums_;     // R, G, B of the output row being made
  std::vector<uint8_t> out_;
  uint32_t rowsIn_ = 0;  // source rows summed into the current output row
};

}  // namespace cutconv
