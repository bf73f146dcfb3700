// SPDX-License-Identifier: MIT
#include "tools/cutconv/indexed_image.h"

#include <libimagequant.h>

#include <csetjmp>
#include <unordered_map>

#include "tools/cutconv/imagequant_memory.h"

namespace cutconv {

namespace {

// Entry index takes bytes 4 * index to 4 * index + 3, so index must stay below 256: entry 255
// fills bytes 1020 to 1023.
void setColour(std::array<uint8_t, 1024>& palette, size_t index, uint8_t r, uint8_t g, uint8_t b) {
  palette[4 * index + 0] = b;
  palette[4 * index + 1] = g;
  palette[4 * index + 2] = r;
  palette[4 * index + 3] = 0;
}

// An exact palette in order of first appearance, or false past 256 colours.
bool exactPalette(const PngPicture& picture, IndexedImage& image, size_t& colours) {
  std::unordered_map<uint32_t, uint8_t> index;
  size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = picture.pixels.data() + 3 * i;
    uint32_t key = p[0] << 16 | p[1] << 8 | p[2];
    auto found = index.find(key);
    if (found == index.end()) {
      // The colour in hand is new, so with 256 already numbered it is the 257th and no byte index
      // is left for it. The count stops here, with image.pixels only partly filled.
      if (index.size() == 256) {
        colours = 257;
        return false;
      }
      // The size is read before the insertion, so the first colour becomes 0 and the 256th becomes
      // 255, which still fits the byte.
      found = index.emplace(key, static_cast<uint8_t>(index.size())).first;
      setColour(image.palette, found->second, p[0], p[1], p[2]);
    }
    image.pixels[i] = found->second;
  }
  colours = index.size();
  return true;
}

// libimagequant's progress callbacks: 1 goes on.
int choosing(float percent, void* user) {
  (*static_cast<const QuantiseProgress*>(user))(false, percent);
  return 1;
}
int remapping(float percent, void* user) {
  (*static_cast<const QuantiseProgress*>(user))(true, percent);
  return 1;
}

bool quantise(const PngPicture& picture, bool dither, IndexedImage& image, std::string& error,
              const QuantiseProgress& progress) {
  size_t pixels = static_cast<size_t>(picture.width) * picture.height;
  // libimagequant reads this buffer in place, so it has to live until the last liq_ call. Made
  // before the setjmp, it is also destroyed normally after a jump.
  std::vector<uint8_t> rgba(4 * pixels);
  for (size_t i = 0; i < pixels; ++i) {
    rgba[4 * i + 0] = picture.pixels[3 * i + 0];
    rgba[4 * i + 1] = picture.pixels[3 * i + 1];
    rgba[4 * i + 2] = picture.pixels[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  ImagequantMemory memory;
  // The direct call returns 0 and goes on; a failed allocation comes back here with another value.
  // Locals assigned in between cannot be relied on then, so this branch reads none of attr, input
  // or result.
  if (setjmp(memory.exhausted) != 0) {
    // What the quantiser held goes with memory.
    error = "out of memory";
    return false;
  }
  liq_attr* attr = liq_attr_create_with_allocator(imagequantAllocate, imagequantFree);
  liq_image* input = attr != nullptr
                         ? liq_image_create_rgba(attr, rgba.data(), static_cast<int>(picture.width),
                                                 static_cast<int>(picture.height), 0)
                         : nullptr;
  liq_result* result = nullptr;
  if (attr != nullptr && progress)
    liq_attr_set_progress_callback(attr, choosing, const_cast<QuantiseProgress*>(&progress));
  // A null input, whether attr or the image could not be made, skips the quantiser and counts as
  // out of memory.
  liq_error status =
      input != nullptr ? liq_image_quantize(input, attr, &result) : LIQ_OUT_OF_MEMORY;
  if (status == LIQ_OK) {
    if (progress)
      liq_result_set_progress_callback(result, remapping, const_cast<QuantiseProgress*>(&progress));
    liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
    status = liq_write_remapped_image(result, input, image.pixels.data(), image.pixels.size());
  }
  const bool ok = status == LIQ_OK;
  if (ok) {
    // Read after the remapping, which can still adjust the palette, and copied before
    // liq_result_destroy frees it.
    const liq_palette* palette = liq_get_palette(result);
    for (unsigned i = 0; i < palette->count; ++i) {
      setColour(image.palette, i, palette->entries[i].r, palette->entries[i].g,
                palette->entries[i].b);
    }
  }
  if (result != nullptr) liq_result_destroy(result);
  if (input != nullptr) liq_image_destroy(input);
  if (attr != nullptr) liq_attr_destroy(attr);
  if (!ok)
    error = status == LIQ_OUT_OF_MEMORY ? "out of memory" : "cannot reduce the colours to 256";
  return ok;
}

}  // namespace

void toBgr0Palette(const std::vector<uint8_t>& rgb, std::array<uint8_t, 1024>& palette) {
  palette.fill(0);
  // Only whole triples count: 7 bytes give 2 entries and the odd byte is ignored.
  for (size_t i = 0; i < rgb.size() / 3 && i < 256; ++i)
    setColour(palette, i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

bool toIndexed(const PngPicture& picture, bool dither, IndexedImage& image, Conversion& how,
               std::string& error, const QuantiseProgress& progress) {
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
  image.palette.fill(0);
  if (picture.indexed) {
    image.pixels = picture.pixels;
    toBgr0Palette(picture.palette, image.palette);
    return true;
  }
  // Past 256 colours this leaves how.colours at 257 and some pixels written; a successful
  // remapping then writes every pixel anew.
  if (exactPalette(picture, image, how.colours)) return true;
  how.quantised = true;
  return quantise(picture, dither, image, error, progress);
}

}  // namespace cutconv
