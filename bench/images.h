// SPDX-License-Identifier: MIT
#pragma once

// What the benchmarks of the module share: the module, scratch file names, and the
// pixel rows of the shapes they measure.

#include <cstdint>
#include <string>
#include <vector>

#include "bench/rows.h"
#include "toolkit/host/module.h"

namespace bench {

// The module beside the benchmark program, loaded once; aborts when it cannot be.
const FilterModule& filter();
// A file name in the temporary directory.
std::string tempFile(const char* name);

}  // namespace bench
