// SPDX-License-Identifier: MIT
#pragma once

// Making the 8-bit indexed image a CUT file holds from a PNG picture.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/cutconv/png_io.h"

namespace cutconv {

// A picture of palette indices, top row first, with its 256 colours.
struct IndexedImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 1024> palette{};  // blue, green, red, 0 for each entry
};

struct Conversion {
  bool quantised = false;
  size_t colours = 0;  // distinct colours of a truecolour picture (counted up to 257)
};

// R, G, B entries as an image's palette holds them (blue, green, red, 0); the entries
// past them are black.
void toBgr0Palette(const std::vector<uint8_t>& rgb, std::array<uint8_t, 1024>& palette);

// How far a quantisation has come, as it goes: 0 to 100 percent of choosing the colours
// (remapping false), then of mapping the pixels to them (remapping true). The page shows
// it; it changes nothing of the result.
using QuantiseProgress = std::function<void(bool remapping, float percent)>;

// Palette and grey pictures keep their indices; truecolour with at most 256 colours
// gets an exact palette; more colours are quantised (dithered when asked).
bool toIndexed(const PngPicture& picture, bool dither, IndexedImage& image, Conversion& how,
               std::string& error, const QuantiseProgress& progress = {});

}  // namespace cutconv
