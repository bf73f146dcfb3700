// SPDX-License-Identifier: MIT
#include "bench/pictures.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace bench {

namespace {

// Generates the benchmark pictures from a position hash instead of a random generator, so the same
// kind and size give the same picture again. makePicture sizes the pixels and sets the colour cube
// before it calls a generator. The two dithered kinds build a float RGB field and pass it to
// diffuse, one after replacing the palette with samples of the field, the other keeping the cube;
// flat art writes palette indices directly. The rest counts packets in encoded rows and carries
// pictures between programs as raw files.
float channel(float v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Uniform noise in [-1, 1) from a position.
float noise(uint32_t x, uint32_t y, uint32_t salt) {
  // The low 16 bits are scaled: 0 gives -1, 0x8000 gives 0 and 0xFFFF just under 1. The products
  // may wrap, which is well defined for unsigned values.
  return static_cast<float>(mix(x * 73856093u ^ y * 19349663u ^ salt * 83492791u) & 0xFFFF) /
             32768.0f -
         1.0f;
}

// Smooth value noise: bilinear between random values on a grid of cell pixels.
float smooth(float x, float y, float cell, uint32_t salt) {
  float gx = x / cell, gy = y / cell;
  // The cast truncates, which equals rounding down only because coordinates are not negative.
  auto ix = static_cast<uint32_t>(gx), iy = static_cast<uint32_t>(gy);
  float fx = gx - static_cast<float>(ix), fy = gy - static_cast<float>(iy);
  // Eases the fraction so that the slope is zero at grid points and cell borders do not show as
  // creases: 0.25 becomes 0.0625 * 2.5 = 0.156.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = noise(ix, iy, salt), b = noise(ix + 1, iy, salt);
  float c = noise(ix, iy + 1, salt), d = noise(ix + 1, iy + 1, salt);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// A 6 × 7 × 6 colour cube and four greys: the usual shape of a fixed 256-colour palette.
constexpr int kRed = 6, kGreen = 7, kBlue = 6;

std::array<uint8_t, 768> cubePalette() {
  std::array<uint8_t, 768> p{};
  int i = 0;
  for (int r = 0; r < kRed; ++r) {
    for (int g = 0; g < kGreen; ++g) {
      for (int b = 0; b < kBlue; ++b, ++i) {
        p[3 * i] = static_cast<uint8_t>(r * 255 / (kRed - 1));
        p[3 * i + 1] = static_cast<uint8_t>(g * 255 / (kGreen - 1));
        p[3 * i + 2] = static_cast<uint8_t>(b * 255 / (kBlue - 1));
      }
    }
  }
  // The cube fills 6 * 7 * 6 = 252 entries, so i arrives here at 252 and the greys are 40, 100,
  // 160 and 220.
  for (int k = 0; i < 256; ++i, ++k)
    p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(40 + 60 * k);
  return p;
}

// Floyd–Steinberg error diffusion of an RGB field onto the picture's palette. Nearest
// entries are looked up through a table over 64 levels per channel.
void diffuse(const std::vector<float>& rgb, Picture& picture) {
  const uint32_t w = picture.width;
  // A cache filled on demand, with -1 for a cell not searched yet. The first colour to fall in a
  // cell decides the entry for later colours in that cell, which saves a search of 256 entries per
  // pixel.
  std::vector<int16_t> nearest(64 * 64 * 64, -1);
  auto find = [&](float r, float g, float b) {
    auto q = [](float v) { return std::clamp(static_cast<int>(v) >> 2, 0, 63); };
    int key = (q(r) << 12) | (q(g) << 6) | q(b);
    if (nearest[key] < 0) {
      int best = 0;
      float bestDistance = 1e30f;
      for (int i = 0; i < 256; ++i) {
        float dr = r - picture.palette[3 * i], dg = g - picture.palette[3 * i + 1],
              db = b - picture.palette[3 * i + 2];
        float d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      nearest[key] = static_cast<int16_t>(best);
    }
    return nearest[key];
  };
  // Errors carried to this row and the next, with one spare pixel at each end: pixel x lives at x
  // + 1. The first pixel can then push error left and the last one right without a bounds test;
  // what lands in the spares is dropped.
  std::vector<float> current(3 * (w + 2), 0), next(3 * (w + 2), 0);
  for (uint32_t y = 0; y < picture.height; ++y) {
    std::fill(next.begin(), next.end(), 0.0f);
    for (uint32_t x = 0; x < w; ++x) {
      float want[3];
      for (int c = 0; c < 3; ++c) {
        // Clamping before the error is taken keeps it from building up where the palette cannot
        // reach the colour.
        want[c] = channel(rgb[3 * (static_cast<size_t>(y) * w + x) + c] + current[3 * (x + 1) + c]);
      }
      int index = find(want[0], want[1], want[2]);
      picture.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(index);
      for (int c = 0; c < 3; ++c) {
        float e = want[c] - picture.palette[3 * index + c];
        // The weights add up to 16/16, so the whole error is passed on: an error of 16 gives 7 to
        // the right, then 3, 5 and 1 to the row below.
        current[3 * (x + 2) + c] += e * 7 / 16;
        next[3 * x + c] += e * 3 / 16;
        next[3 * (x + 1) + c] += e * 5 / 16;
        next[3 * (x + 2) + c] += e * 1 / 16;
      }
    }
    // After the swap, next holds the finished row's errors, hence the fill at the top of the loop.
    std::swap(current, next);
  }
}

// An adaptive palette, as a quantiser makes one: 256 colours of the field itself.
void samplePalette(const std::vector<float>& rgb, Picture& picture) {
  size_t pixels = picture.pixels.size();
  for (uint32_t i = 0; i < 256; ++i) {
    // Needs at least one pixel, since the hash is reduced modulo their number. The same pixel may
    // be drawn twice; diffuse then uses the lower of the equal entries.
    size_t at = mix(i * 2654435761u + 99) % pixels;
    for (int c = 0; c < 3; ++c)
      picture.palette[3 * i + c] = static_cast<uint8_t>(std::clamp(rgb[3 * at + c], 0.0f, 255.0f));
  }
}

void photo(Picture& picture) {
  std::vector<float> rgb(3 * picture.pixels.size());
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      float fx = static_cast<float>(x), fy = static_cast<float>(y);
      size_t at = 3 * (static_cast<size_t>(y) * picture.width + x);
      // Each channel has its own salt, so hues vary, while the fine noise shares one salt and
      // moves all three together.
      for (int c = 0; c < 3; ++c) {
        // Colour varying over a hundred pixels or so, and a fine texture of brightness.
        rgb[at + c] = channel(128 + 110 * smooth(fx, fy, 120, 20 + c) + 8 * noise(x, y, 40));
      }
    }
  }
  samplePalette(rgb, picture);
  diffuse(rgb, picture);
}

void painting(Picture& picture) {
  std::vector<float> rgb(3 * picture.pixels.size());
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      float fx = static_cast<float>(x), fy = static_cast<float>(y);
      // Brush areas: a coarse field snapped to a few tones per channel, then blended a
      // little at the edges, with a mild canvas texture.
      float texture = 1.5f * noise(x, y, 7);
      size_t at = 3 * (static_cast<size_t>(y) * picture.width + x);
      for (int c = 0; c < 3; ++c) {
        float v = 128 + 120 * smooth(fx, fy, 150, 10 + c);
        // The step is the spacing of the cube's levels, so tones fall on palette colours and leave
        // diffuse little error to spread. For red the step is 51: v = 140 rounds to tone 153, and
        // the blend brings it to about 152.3 before texture.
        float step = 255.0f / ((c == 1 ? kGreen : kRed) - 1);
        float tone = std::round(v / step) * step;
        rgb[at + c] = channel(tone + 0.055f * (v - tone) + texture);
      }
    }
  }
  diffuse(rgb, picture);
}

void flat(Picture& picture) {
  const uint32_t w = picture.width, h = picture.height;
  std::fill(picture.pixels.begin(), picture.pixels.end(), 17);
  // Rectangles and discs of one colour each, sizes from a few pixels to a tenth of
  // the picture.
  uint32_t shapes = static_cast<uint32_t>(static_cast<uint64_t>(w) * h / 1500);
  for (uint32_t s = 0; s < shapes; ++s) {
    uint32_t cx = mix(s * 4 + 1) % w, cy = mix(s * 4 + 2) % h;
    uint32_t size = 4 + mix(s * 4 + 3) % std::max<uint32_t>(8, w / 40);
    auto colour = static_cast<uint8_t>(mix(s * 4 + 4) & 0xFF);
    bool disc = s % 2 == 0;
    // Clips to the picture, testing before the unsigned subtraction, which would otherwise wrap:
    // cx = 3 with size 10 starts at 0.
    uint32_t y0 = cy > size ? cy - size : 0, y1 = std::min(h, cy + size);
    uint32_t x0 = cx > size ? cx - size : 0, x1 = std::min(w, cx + size);
    for (uint32_t y = y0; y < y1; ++y) {
      for (uint32_t x = x0; x < x1; ++x) {
        // Signed, because x and y also lie left of and above the centre.
        int64_t dx = static_cast<int64_t>(x) - cx, dy = static_cast<int64_t>(y) - cy;
        if (!disc || dx * dx + dy * dy <= static_cast<int64_t>(size) * size) {
          picture.pixels[static_cast<size_t>(y) * w + x] = colour;
        }
      }
    }
  }
}

}  // namespace

// Each step is reversible, so different inputs give different results, and 0 stays 0. All
// generated pictures depend on these constants; changing one makes earlier timings incomparable.
uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

const char* className(PictureClass kind) {
  switch (kind) {
    case PictureClass::DitheredPhoto:
      return "dithered_photo";
    case PictureClass::DitheredPainting:
      return "dithered_painting";
    case PictureClass::FlatArt:
      return "flat_art";
  }
  return "?";
}

Picture makePicture(PictureClass kind, uint32_t width, uint32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, 0);
  picture.palette = cubePalette();
  switch (kind) {
    case PictureClass::DitheredPhoto:
      photo(picture);
      break;
    case PictureClass::DitheredPainting:
      painting(picture);
      break;
    case PictureClass::FlatArt:
      flat(picture);
      break;
  }
  return picture;
}

// Walks the packets of each row, which must not be empty, stopping before its closing zero byte. A
// set high bit means a run with one value byte, otherwise count literal bytes follow; zero counts
// are not packets. The row 85 07 02 01 02 00 holds 2 packets for 7 pixels, about 0.29; the callers
// print the inverse.
double packetsPerPixel(const std::vector<std::vector<uint8_t>>& packedRows, uint64_t pixels) {
  uint64_t packets = 0;
  for (const auto& row : packedRows) {
    size_t i = 0, last = row.size() - 1;
    while (i < last) {
      uint8_t count = row[i++];
      if (count == 0) continue;
      ++packets;
      i += (count & 0x80) ? 1 : count;
    }
  }
  return static_cast<double>(packets) / static_cast<double>(pixels);
}

// Layout: width and height as 32-bit values in the machine's byte order, the pixels, then the 768
// palette bytes. A 4 x 2 picture takes 8 + 8 + 768 = 784 bytes. readRawPicture must change with
// it.
bool writeRawPicture(const std::string& path, const Picture& picture) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const uint32_t size[2] = {picture.width, picture.height};
  out.write(reinterpret_cast<const char*>(size), sizeof(size));
  out.write(reinterpret_cast<const char*>(picture.pixels.data()),
            static_cast<std::streamsize>(picture.pixels.size()));
  out.write(reinterpret_cast<const char*>(picture.palette.data()), 768);
  return static_cast<bool>(out);
}

bool readRawPicture(const std::string& path, Picture& picture) {
  std::ifstream in(path, std::ios::binary);
  uint32_t size[2] = {};
  // The limit on both sides is checked before the resize, so a damaged header cannot ask for an
  // arbitrarily large buffer.
  if (!in.read(reinterpret_cast<char*>(size), sizeof(size)) || size[0] > 65535 || size[1] > 65535)
    return false;
  picture.width = size[0];
  picture.height = size[1];
  picture.pixels.resize(static_cast<size_t>(size[0]) * size[1]);
  in.read(reinterpret_cast<char*>(picture.pixels.data()),
          static_cast<std::streamsize>(picture.pixels.size()));
  in.read(reinterpret_cast<char*>(picture.palette.data()), 768);
  // A short file fails here, after picture has been partly overwritten, so its contents count only
  // when the result is true.
  return static_cast<bool>(in);
}

}  // namespace bench
