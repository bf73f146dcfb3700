// libpng reports errors by longjmp; every function that sets its jump buffer keeps
// its C++ objects alive across it and releases the libpng structures on both paths.

#include "tools/cutconv/png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace cutconv {

namespace {

struct File {
  std::FILE* f;
  explicit File(std::FILE* file) : f(file) {}
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

void warnNothing(png_structp, png_const_charp) {}

void fail(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}

}  // namespace

bool readPng(const std::string& path, PngPicture& picture, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (file.f == nullptr) {
    error = "cannot open";
    return false;
  }
  uint8_t signature[8];
  if (std::fread(signature, 1, 8, file.f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, fail, warnNothing);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory";
    return false;
  }
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "damaged PNG: " + error;
    return false;
  }
  png_init_io(png, file.f);
  png_set_sig_bytes(png, 8);
  // Large images are the format's limit to report, not libpng's.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  picture.width = width;
  picture.height = height;
  picture.hadTransparency = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  if (width > 65535 || height > 65535) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "too large for CUT: " + std::to_string(width) + " x " + std::to_string(height) +
            " (at most 65535 x 65535)";
    return false;
  }
  if (depth == 16) png_set_strip_16(png);
  if (colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    picture.indexed = true;
    if (depth < 8) png_set_packing(png);
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    for (int i = 0; i < count; ++i) {
      picture.palette.insert(picture.palette.end(), {entries[i].red, entries[i].green, entries[i].blue});
    }
  } else if (!(colorType & PNG_COLOR_MASK_COLOR)) {
    // Grey becomes indices with a grey palette.
    picture.indexed = true;
    picture.wasGrey = true;
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    for (int i = 0; i < 256; ++i) {
      auto v = static_cast<uint8_t>(i);
      picture.palette.insert(picture.palette.end(), {v, v, v});
    }
  }
  png_read_update_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  size_t expected = picture.indexed ? width : 3u * width;
  if (rowBytes != expected) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "unsupported PNG layout";
    return false;
  }
  picture.pixels.resize(rowBytes * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = picture.pixels.data() + rowBytes * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool writePng(const std::string& path, const host::Image& image, std::string& error) {
  File file(std::fopen(path.c_str(), "wb"));
  if (file.f == nullptr) {
    error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, fail, warnNothing);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  std::vector<png_bytep> rows(image.height);
  png_color entries[256];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot write PNG: " + error;
    return false;
  }
  png_init_io(png, file.f);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (int i = 0; i < 256; ++i) {
    entries[i].red = image.palette[4 * i + 2];
    entries[i].green = image.palette[4 * i + 1];
    entries[i].blue = image.palette[4 * i + 0];
  }
  png_set_PLTE(png, info, entries, 256);
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.height; ++y) {
    rows[y] = const_cast<png_bytep>(image.pixels.data() + static_cast<size_t>(y) * image.width);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(file.f) != 0 || std::ferror(file.f)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace cutconv
