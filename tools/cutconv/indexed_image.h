#pragma once

// Making the 8-bit indexed image a CUT file holds from a PNG picture.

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

// R, G, B entries in the kernel's palette layout (blue, green, red, reserved: BGR0); the
// entries past them are black.
void toBgr0Palette(const std::vector<uint8_t>& rgb, std::array<uint8_t, 1024>& palette);

// Palette and grey pictures keep their indices; truecolour with at most 256 colours
// gets an exact palette; more colours are quantised (dithered when asked).
bool toIndexed(const PngPicture& picture, bool dither, host::Image& image, Conversion& how,
               std::string& error);

}  // namespace cutconv
