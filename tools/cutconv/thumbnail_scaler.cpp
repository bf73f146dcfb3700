// SPDX-License-Identifier: MIT
#include "tools/cutconv/thumbnail_scaler.h"

#include <algorithm>

namespace cutconv {

namespace {
// Where source position at (of whole) falls among parts.
uint32_t partOf(uint64_t at, uint64_t whole, uint64_t parts) {
  return static_cast<uint32_t>(at * parts / whole);
}
}  // namespace

ThumbnailScaler::ThumbnailScaler(uint32_t width, uint32_t height, uint32_t side)
    : width_(width), height_(height), outWidth_(width), outHeight_(height) {
  const uint32_t longer = std::max(width, height);
  if (longer > side) {
    // Rounded to the nearest pixel, and never below one.
    outWidth_ = std::max<uint32_t>(
        1, static_cast<uint32_t>((uint64_t{width} * side + longer / 2) / longer));
    outHeight_ = std::max<uint32_t>(
        1, static_cast<uint32_t>((uint64_t{height} * side + longer / 2) / longer));
  }
  column_.resize(width_);
  columns_.assign(outWidth_, 0);
  for (uint32_t x = 0; x < width_; ++x) {
    column_[x] = partOf(x, width_, outWidth_);
    ++columns_[column_[x]];
  }
  sums_.assign(3 * static_cast<size_t>(outWidth_), 0);
  out_.resize(3 * static_cast<size_t>(outWidth_));
}

bool ThumbnailScaler::addRow(uint32_t index, const uint8_t* row,
                             const std::array<uint8_t, 1024>& palette, const Emit& emit) {
  for (uint32_t x = 0; x < width_; ++x) {
    const uint8_t* colour = &palette[4 * static_cast<size_t>(row[x])];
    uint64_t* sum = &sums_[3 * static_cast<size_t>(column_[x])];
    sum[0] += colour[2];
    sum[1] += colour[1];
    sum[2] += colour[0];
  }
  ++rowsIn_;
  // The output row is done when the next source row belongs to the next one.
  const uint32_t outRow = partOf(index, height_, outHeight_);
  if (index + 1 < height_ && partOf(index + 1, height_, outHeight_) == outRow) return true;
  for (uint32_t i = 0; i < outWidth_; ++i) {
    const uint64_t count = uint64_t{columns_[i]} * rowsIn_;
    for (int c = 0; c < 3; ++c) {
      out_[3 * i + c] = static_cast<uint8_t>((sums_[3 * i + c] + count / 2) / count);
    }
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  rowsIn_ = 0;
  return emit(out_.data());
}

}  // namespace cutconv
