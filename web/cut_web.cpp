// SPDX-License-Identifier: MIT
// What the page asks of WebAssembly: a CUT file and its palette to pixels and to the PNG
// cutconv decode writes, and a PNG to the CUT file and palette cutconv encode writes.
// The bytes come from the same code as cutconv's: the codec library, cutconv's PNG
// reader and writer, its palette conversion and quantiser and its CUT and palette
// writing, into memory instead of files. Results are read through the accessors at the
// end, by number, so that the page needs no knowledge of a C++ layout.

#include <emscripten/emscripten.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/cutcodec.h"
#include "tools/cutconv/byte_sink.h"
#include "tools/cutconv/cut_output.h"
#include "tools/cutconv/indexed_image.h"
#include "tools/cutconv/options.h"
#include "tools/cutconv/png_io.h"

// How far a quantisation has come, to the module's onProgress if the page gave one.
EM_JS(void, cutWebProgress, (int remapping, float percent), {
  if (Module["onProgress"]) Module["onProgress"](remapping != 0, percent);
});

namespace {

class MemorySink : public cutconv::ByteSink {
 public:
  bool write(const void* bytes, size_t count) override {
    const auto* from = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), from, from + count);
    return true;
  }
  bool finish() override { return true; }
  bool failed() const override { return false; }
  std::string error() const override { return ""; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// What cutconv does unless told otherwise: its PNG level, the background transparency
// is composited over.
const cutconv::Options kDefaults;
// The pixels a page holds at once: a canvas takes no more in any browser.
constexpr uint64_t kMostPixels = uint64_t{1} << 28;

enum PaletteKind { kPaletteSound, kPaletteShort, kPaletteDamaged, kPaletteMissing };

struct Result {
  std::string error;  // why there is nothing to show, in words; empty when there is
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // indices, top row first
  bool tooLarge = false;        // for a browser to show: there are no pixels, only a PNG
  uint8_t rgb[256][3] = {};
  PaletteKind palette = kPaletteMissing;
  std::string paletteProblem;
  CutDamage damage = CUT_SOUND;
  uint32_t damagedRow = 0;
  std::string damageText;
  bool quantised = false;
  MemorySink png, cut, pal;
};

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

size_t readBytes(void* user, void* buffer, size_t count) {
  auto* from = static_cast<Bytes*>(user);
  const size_t n = std::min(count, from->size - from->at);
  std::copy_n(from->data + from->at, n, static_cast<uint8_t*>(buffer));
  from->at += n;
  return n;
}

void takePalette(const uint8_t* bytes, size_t size, bool present, Result& r) {
  if (!present) {
    r.palette = kPaletteMissing;
    r.paletteProblem = "no palette file beside the image";
    cutGreyPalette(r.rgb);
    return;
  }
  CutPalette parsed;
  cutParsePalette(bytes, std::min<size_t>(size, CUTCODEC_PALETTE_FILE_SIZE), &parsed);
  switch (parsed.state) {
    case CUT_PALETTE_SOUND:
      r.palette = kPaletteSound;
      break;
    case CUT_PALETTE_SHORT:
      r.palette = kPaletteShort;
      r.paletteProblem = "the file ends early: " + std::to_string(parsed.entries) +
                         " of 256 colours, the rest black";
      break;
    case CUT_PALETTE_DAMAGED:
      r.palette = kPaletteDamaged;
      r.paletteProblem = cutPaletteDamageText(parsed.why);
      break;
  }
  if (parsed.state == CUT_PALETTE_DAMAGED) {
    cutGreyPalette(r.rgb);
  } else {
    std::copy_n(&parsed.rgb[0][0], sizeof r.rgb, &r.rgb[0][0]);
  }
}

// The palette as cutconv's PNG writer takes it: blue, green, red, reserved.
std::array<uint8_t, 1024> bgr0(const uint8_t (&rgb)[256][3]) {
  std::array<uint8_t, 1024> out{};
  for (size_t i = 0; i < 256; ++i) {
    out[4 * i + 0] = rgb[i][2];
    out[4 * i + 1] = rgb[i][1];
    out[4 * i + 2] = rgb[i][0];
  }
  return out;
}

// Rows as cutconv decode writes them, as they come: every row, or with salvage the rows
// before the damage and index 0 for the rest; no PNG for a file damaged in its first
// row. The PNG only when asked (showing a picture needs none), the pixels only for a
// picture a browser can show.
void decode(const uint8_t* cut, size_t cutSize, bool salvage, bool png, Result& r) {
  Bytes in{cut, cutSize};
  std::vector<uint8_t> packed(CUTCODEC_MAX_ROW_BYTES);
  CutReader reader;
  if (cutReaderStart(&reader, readBytes, &in, packed.data()) != CUT_SOUND) {
    r.damage = CUT_DAMAGE_BAD_HEADER;
    r.error = cutDamageText(CUT_DAMAGE_BAD_HEADER);
    return;
  }
  const uint32_t width = reader.width, height = reader.height;
  r.width = width;
  r.height = height;
  r.tooLarge = uint64_t{width} * height > kMostPixels;
  if (!r.tooLarge) r.pixels.assign(size_t{width} * height, 0);
  cutconv::PngWriter writer(r.png, kDefaults.pngLevel);
  std::string error;
  auto write = [&](const uint8_t* row, uint32_t y) {
    if (png && error.empty() && (y > 0 || writer.begin(width, height, bgr0(r.rgb), error)))
      writer.writeRow(row, error);
  };
  // Cleared once: a short row shows the row above it, as the module's loader does.
  std::vector<uint8_t> row(width, 0);
  uint32_t y = 0;
  for (; y < height; ++y) {
    r.damage = cutReaderRow(&reader, row.data());
    if (r.damage != CUT_SOUND) break;
    if (!r.tooLarge) std::copy(row.begin(), row.end(), r.pixels.begin() + size_t{y} * width);
    write(row.data(), y);
  }
  if (r.damage != CUT_SOUND) {
    r.damagedRow = y;
    r.damageText = "row " + std::to_string(y) + ": " + cutDamageText(r.damage);
    if (!salvage || y == 0) {
      r.png.bytes().clear();
      return;
    }
    std::fill(row.begin(), row.end(), 0);
    for (; y < height; ++y) write(row.data(), y);
  }
  if (png && error.empty()) writer.end(error);
  if (!error.empty()) {
    r.png.bytes().clear();
    r.error = error;
  }
}

// The CUT file and palette cutconv encode writes: an indexed picture's rows as they
// come, anything else converted whole, quantised when it has more than 256 colours.
void encode(const uint8_t* png, size_t pngSize, bool dither, Result& r) {
  std::FILE* file = fmemopen(const_cast<uint8_t*>(png), pngSize, "rb");
  if (file == nullptr) {
    r.error = "out of memory";
    return;
  }
  cutconv::PngReader reader;
  reader.background = kDefaults.background;
  if (!reader.open(file, r.error)) return;
  const bool streamed = reader.indexed && !reader.interlaced;
  cutconv::IndexedImage image;
  cutconv::Conversion how;
  if (streamed) {
    image.width = reader.width;
    image.height = reader.height;
    cutconv::toBgr0Palette(reader.palette, image.palette);
  } else {
    cutconv::PngPicture picture;
    if (!cutconv::readRest(reader, picture, r.error) ||
        !cutconv::toIndexed(
            picture, dither, image, how, r.error,
            [](bool remapping, float percent) { cutWebProgress(remapping, percent); }))
      return;
  }
  r.quantised = how.quantised;
  r.width = image.width;
  r.height = image.height;
  std::string rowError;
  const CutWriteStatus status =
      cutconv::writeCut(r.cut, image.width, image.height, [&](uint32_t y, uint8_t* row) {
        if (streamed) return reader.readRow(row, rowError);
        std::copy_n(image.pixels.data() + size_t{y} * image.width, image.width, row);
        return true;
      });
  if (status == CUT_WRITTEN && streamed) reader.finish(rowError);
  if (!rowError.empty()) {
    r.error = rowError;
  } else if (status == CUT_WRITE_ROW_TOO_LONG) {
    r.error = "a row is too noisy to pack into a CUT row (more than 65535 bytes packed); at most " +
              std::to_string(CUTCODEC_ANY_CONTENT_WIDTH) + " pixels of any content fit a row";
  } else if (status != CUT_WRITTEN) {
    r.error = cutWriteStatusText(status);
  } else {
    cutconv::writePalette(r.pal, image.palette);
  }
}

}  // namespace

extern "C" {

// A CUT file and its palette file (palette null: none beside it), and when png is not 0
// the PNG. With salvage, a file damaged past its first row still gives one.
EMSCRIPTEN_KEEPALIVE Result* cutWebDecode(const uint8_t* cut, size_t cutSize,
                                          const uint8_t* palette, size_t paletteSize, int salvage,
                                          int png) {
  auto* r = new Result;
  takePalette(palette, paletteSize, palette != nullptr, *r);
  decode(cut, cutSize, salvage != 0, png != 0, *r);
  return r;
}

// A PNG file to a CUT file and its palette; a picture of more than 256 colours is
// quantised, dithered unless dither is 0.
EMSCRIPTEN_KEEPALIVE Result* cutWebEncode(const uint8_t* png, size_t pngSize, int dither) {
  auto* r = new Result;
  encode(png, pngSize, dither != 0, *r);
  if (!r->error.empty()) {
    r->cut.bytes().clear();
    r->pal.bytes().clear();
  }
  return r;
}

EMSCRIPTEN_KEEPALIVE void cutWebFree(Result* r) { delete r; }

// Numbers: 0 width, 1 height, 2 palette state (sound, short, damaged, missing), 3 the
// damage (CutDamage), 4 the damaged row, 5 whether the picture was quantised, 6 whether
// it is too large to show.
EMSCRIPTEN_KEEPALIVE uint32_t cutWebNumber(const Result* r, int which) {
  switch (which) {
    case 0:
      return r->width;
    case 1:
      return r->height;
    case 2:
      return r->palette;
    case 3:
      return r->damage;
    case 4:
      return r->damagedRow;
    case 5:
      return r->quantised;
    case 6:
      return r->tooLarge;
  }
  return 0;
}

// Texts: 0 the error, 1 the damage, 2 what is wrong with the palette.
EMSCRIPTEN_KEEPALIVE const char* cutWebText(const Result* r, int which) {
  switch (which) {
    case 0:
      return r->error.c_str();
    case 1:
      return r->damageText.c_str();
    case 2:
      return r->paletteProblem.c_str();
  }
  return "";
}

// Byte arrays: 0 the pixels, 1 the palette (256 times R, G, B), 2 the PNG, 3 the CUT
// file, 4 the palette file.
EMSCRIPTEN_KEEPALIVE const uint8_t* cutWebBytes(Result* r, int which) {
  switch (which) {
    case 0:
      return r->pixels.data();
    case 1:
      return &r->rgb[0][0];
    case 2:
      return r->png.bytes().data();
    case 3:
      return r->cut.bytes().data();
    case 4:
      return r->pal.bytes().data();
  }
  return nullptr;
}

EMSCRIPTEN_KEEPALIVE size_t cutWebSize(Result* r, int which) {
  switch (which) {
    case 0:
      return r->pixels.size();
    case 1:
      return sizeof r->rgb;
    case 2:
      return r->png.bytes().size();
    case 3:
      return r->cut.bytes().size();
    case 4:
      return r->pal.bytes().size();
  }
  return 0;
}

}  // extern "C"
