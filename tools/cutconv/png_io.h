// SPDX-License-Identifier: MIT
#pragma once

// PNG files in and out, as cutconv needs them, a row at a time: any PNG read as
// palette indices or RGB, and 8-bit palette PNGs written.

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cutconv/byte_sink.h"

namespace cutconv {

// Reads one PNG. Errors read "damaged PNG (reason)" and the like, for a message after
// the file's name.
class PngReader {
 public:
  PngReader() = default;
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // What transparent pixels are composited over, R, G, B; white unless set before open.
  std::array<uint8_t, 3> background{255, 255, 255};

  // Reads up to the image data and sets the transforms for the layout below ("-" is
  // standard input). 16-bit samples are rounded to 8 bits; alpha, and tRNS, are
  // composited over background.
  bool open(const std::string& path, std::string& error);
  // The same from a stream, which the reader then closes (standard input excepted).
  bool open(std::FILE* file, std::string& error);

  uint32_t width = 0, height = 0;
  bool indexed = false;          // rows are indices into palette; otherwise R, G, B
  std::vector<uint8_t> palette;  // indexed: R, G, B for each entry (at most 256)
  bool hadTransparency = false;
  bool interlaced = false;  // rows come only all at once, through readImage
  size_t rowBytes() const { return indexed ? width : 3u * static_cast<size_t>(width); }

  // The next row (rowBytes() bytes); not for interlaced pictures.
  bool readRow(uint8_t* row, std::string& error);
  // Every row, top first. The buffer grows with the data, never ahead of it from what
  // the header claims.
  bool readImage(std::vector<uint8_t>& pixels, std::string& error);
  // Reads what follows the image data, to its end.
  bool finish(std::string& error);

 private:
  template <typename Side>
  friend void failWith(png_structp png, png_const_charp message);
  static void readData(png_structp png, png_bytep data, size_t length);
  bool passRow(uint8_t* row);
  // One row as libpng gives it (raw) into the layout above.
  void convert(const uint8_t* raw, uint8_t* row) const;

  std::FILE* file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  bool inImageData_ = false;
  std::string message_;
  uint32_t channels_ = 1;  // of a raw row: 1 (index or grey), 3 (RGB) or 4 (RGBA)
  bool wide_ = false;      // raw samples of 16 bits, big-endian
  size_t rawBytes_ = 0;
  std::vector<uint8_t> raw_;
};

// A whole picture, as encode takes it.
struct PngPicture {
  uint32_t width = 0, height = 0;
  bool indexed = false;
  std::vector<uint8_t> pixels;   // indexed: 1 byte a pixel; otherwise R, G, B
  std::vector<uint8_t> palette;  // indexed: R, G, B for each entry (at most 256)
  bool hadTransparency = false;
};
// The rest of an opened reader's picture, whole.
bool readRest(PngReader& reader, PngPicture& picture, std::string& error);

// Writes an 8-bit PNG into an output (a file, or memory), row by row, at a zlib level
// from 0 to 9: a palette PNG of 256 colours (rows of indices) or an RGB one (rows of R,
// G, B).
class PngWriter {
 public:
  PngWriter(ByteSink& output, int level) : output_(output), level_(level) {}
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // palette as the kernel keeps it: blue, green, red, reserved.
  bool begin(uint32_t width, uint32_t height, const std::array<uint8_t, 1024>& palette,
             std::string& error);
  bool beginRgb(uint32_t width, uint32_t height, std::string& error);
  bool writeRow(const uint8_t* row, std::string& error);
  bool end(std::string& error);

 private:
  template <typename Side>
  friend void failWith(png_structp png, png_const_charp message);
  bool start(uint32_t width, uint32_t height, const png_color* palette, std::string& error);
  static void writeData(png_structp png, png_bytep data, size_t length);
  static void flushData(png_structp) {}
  std::string reason();

  ByteSink& output_;
  int level_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::string message_;
};

}  // namespace cutconv
