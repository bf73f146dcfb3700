// SPDX-License-Identifier: MIT
#pragma once

// Pixel rows of the shapes the benchmarks measure.

#include <cstdint>
#include <vector>

namespace bench {

// A smooth gradient with small noise: mostly literals, an occasional short run.
std::vector<uint8_t> photoRow(uint32_t width, uint32_t y);
// Long runs of one colour.
std::vector<uint8_t> flatRow(uint32_t width, uint32_t y);
// Equal pairs in turn (a a b b c c ...): every packet is a run of two, the smallest
// unit either direction handles.
std::vector<uint8_t> alternatingRow(uint32_t width, uint32_t y);

}  // namespace bench
