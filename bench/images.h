#pragma once

// What the benchmarks share: pixel rows of the shapes they measure, the module, and
// scratch file names.

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/host/module.h"

namespace bench {

// The module beside the benchmark program, loaded once; aborts when it cannot be.
const FilterModule& filter();
// A file name in the temporary directory.
std::string tempFile(const char* name);

// A smooth gradient with small noise: mostly literals, an occasional short run.
std::vector<uint8_t> photoRow(uint32_t width, uint32_t y);
// Long runs of one colour.
std::vector<uint8_t> flatRow(uint32_t width, uint32_t y);
// Equal pairs in turn (a a b b c c ...): every packet is a run of two, the smallest
// unit either direction handles.
std::vector<uint8_t> alternatingRow(uint32_t width, uint32_t y);

}  // namespace bench
