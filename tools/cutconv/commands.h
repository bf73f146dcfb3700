#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/host/module.h"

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
  std::array<uint8_t, 3> background{255, 255, 255};
};

// Each returns the exit status: 0 when every file succeeded, 1 when any failed.
int runInfo(const FilterModule& filter, const Options& options);
int runDecode(const FilterModule& filter, const Options& options);
int runEncode(const FilterModule& filter, const Options& options);

}  // namespace cutconv
