#pragma once

#include <cstdint>

#include "palette/palette.h"

// What a load holds at any moment, kept where the fault guard can see it, so that a
// load a fault interrupted can still be released.
struct LoadHoldings {
  int32_t handle = -1;  // -1: no file open
  uint8_t* row = nullptr;
  uint8_t* packed = nullptr;
  PaletteHoldings palette;
};

// Loads the image named in request row by row into the host's callback. Releases
// what it takes on every path it returns by, clearing holdings as it goes.
int32_t cutLoad(const uint8_t* request, LoadHoldings& holdings);
// Gives back whatever holdings still records.
void cutReleaseHoldings(LoadHoldings& holdings);
