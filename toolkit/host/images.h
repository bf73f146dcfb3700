// SPDX-License-Identifier: MIT
#pragma once

// Whole-image operations of a host: describe, load and save a CUT file through the
// module's exports, with a toolkit bitmap, a row callback and save hooks.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/host/io_tables.h"
#include "toolkit/host/module.h"

namespace host {

struct CutInfo {
  int32_t status = 0;
  uint32_t width = 0, height = 0, bitsPerPixel = 0, imageSize = 0;
  std::string compression;
};

// An 8-bit indexed image: width × height pixels, top row first, and 256 colours as
// the kernel keeps them (blue, green, red, reserved).
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint8_t, 1024> palette{};
};

// Opens name through table, as a host does before asking fltInfo, and closes it after.
// status is -14 when the file cannot be opened.
CutInfo queryInfo(const FilterModule& module, const char* name, const IoTable& table);
// fltInfo for the size, then fltLoad into a bitmap of that size.
int32_t loadImage(const FilterModule& module, const char* name, const IoTable& table, Image& image);
// fltSave of image, which also writes its palette file.
int32_t saveImage(const FilterModule& module, const char* name, const IoTable& table,
                  const Image& image);

// Row by row, for images too large to hold: fltLoad hands each row of a width × height
// image to row (index, width bytes), with palette (as the kernel keeps it) already set
// by then. A false from row stops the load, which returns 0.
using RowSink = std::function<bool(uint32_t index, const uint8_t* row)>;
int32_t loadRows(const FilterModule& module, const char* name, const IoTable& table, uint32_t width,
                 uint32_t height, std::array<uint8_t, 1024>& palette, const RowSink& row);
// fltSave of a width × height image whose rows row fills (index, width bytes) when
// asked; a false from row stops the save, which returns -9.
using RowSource = std::function<bool(uint32_t index, uint8_t* row)>;
int32_t saveRows(const FilterModule& module, const char* name, const IoTable& table, uint32_t width,
                 uint32_t height, const std::array<uint8_t, 1024>& palette, const RowSource& row);

}  // namespace host
