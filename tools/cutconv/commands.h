#pragma once

#include <string>
#include <vector>

#include "toolkit/host/module.h"

namespace cutconv {

struct Options {
  std::vector<std::string> inputs;
  std::string output;  // empty: beside each input
  bool json = false;
  bool force = false;
  bool quiet = false;
  bool dither = true;
};

// Each returns the exit status: 0 when every file succeeded, 1 when any failed.
int runInfo(const FilterModule& filter, const Options& options);
int runDecode(const FilterModule& filter, const Options& options);
int runEncode(const FilterModule& filter, const Options& options);

}  // namespace cutconv
