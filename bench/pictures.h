// SPDX-License-Identifier: MIT
#pragma once

// Pictures like the ones people store as CUT files, generated: real pictures reduced to
// 256 colours, whose packets are short. Plain C++ with no dependency, so that the 64-bit
// peer benchmark builds it too.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class PictureClass {
  DitheredPhoto,     // a smooth colour field with texture, error-diffused to 256 colours
  DitheredPainting,  // larger areas and milder texture, error-diffused
  FlatArt,           // areas of one colour with hard edges, no dithering
};
constexpr PictureClass kPictureClasses[] = {PictureClass::DitheredPhoto,
                                            PictureClass::DitheredPainting, PictureClass::FlatArt};

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;       // indices, top row first
  std::array<uint8_t, 768> palette;  // R, G, B per entry
};

const char* className(PictureClass kind);
// A well-mixed hash of x, for noise that is the same on every run.
uint32_t mix(uint32_t x);
Picture makePicture(PictureClass kind, uint32_t width, uint32_t height);

// Packets per pixel of packed CUT rows (each: packets, end marker), counting neither
// the end marker nor an empty literal before it.
double packetsPerPixel(const std::vector<std::vector<uint8_t>>& packedRows, uint64_t pixels);

// A picture as a raw file (width and height as 32-bit words, the indices, the palette),
// for a program that cannot quantise, and back; false when the file is not one.
bool writeRawPicture(const std::string& path, const Picture& picture);
bool readRawPicture(const std::string& path, Picture& picture);

}  // namespace bench
