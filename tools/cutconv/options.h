// SPDX-License-Identifier: MIT
#pragma once

// What every part of cutconv speaks of: the commands, and the options they share.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cutconv {

struct Options {
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output;               // empty: beside each input; "-": standard output
  std::string palette;  // decode, info: the palette file to use instead of the one beside
  bool json = false;
  bool force = false;
  bool quiet = false;
  bool dither = true;
  bool salvage = false;
  unsigned jobs = 1;
  int pngLevel = 3;
  uint32_t thumbnailSize = 256;  // thumbnail: the square the picture is shrunk to fit
  std::array<uint8_t, 3> background{255, 255, 255};
};

enum class Command { kInfo, kDecode, kEncode, kThumbnail };

}  // namespace cutconv
