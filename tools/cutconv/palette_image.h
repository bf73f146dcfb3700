#pragma once

// Turning a PNG picture into the 8-bit indexed image a CUT file holds.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/host/images.h"
#include "tools/cutconv/png_io.h"

namespace cutconv {

struct Conversion {
  bool quantised = false;
  size_t colours = 0;  // distinct colours of a truecolour picture (counted up to 257)
};

// The kernel's palette layout (blue, green, red, reserved) of R, G, B entries; the
// entries past them are black.
void kernelPalette(const std::vector<uint8_t>& rgb, std::array<uint8_t, 1024>& palette);

// Palette and grey pictures keep their indices; truecolour with at most 256 colours
// gets an exact palette; more colours are quantised (dithered when asked).
bool toIndexed(const PngPicture& picture, bool dither, host::Image& image, Conversion& how,
               std::string& error);

}  // namespace cutconv
