#pragma once

// PNG files in and out, as cutconv needs them: any PNG read into either palette
// indices or RGB, and 8-bit palette PNGs written.

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/host/images.h"

namespace cutconv {

struct PngPicture {
  uint32_t width = 0, height = 0;
  bool indexed = false;            // pixels are indices into palette
  std::vector<uint8_t> pixels;     // indexed: 1 byte a pixel; otherwise R, G, B
  std::vector<uint8_t> palette;    // indexed: R, G, B for each entry (at most 256)
  bool hadTransparency = false;
  bool wasGrey = false;
};

// Reads path; false with a reason in error.
bool readPng(const std::string& path, PngPicture& picture, std::string& error);
// Writes image as an 8-bit palette PNG with its 256 colours; false with a reason.
bool writePng(const std::string& path, const host::Image& image, std::string& error);

}  // namespace cutconv
