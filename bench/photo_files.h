// SPDX-License-Identifier: MIT
#pragma once

// The photographs the benchmarks measure beside the generated pictures: the PNG files of
// the folder the build was configured with (CUT_PHOTOS_DIR).

#include <filesystem>
#include <vector>

namespace bench {

// Every .png of the folder, sorted. When there is none, says on stderr why (no such
// folder, one that cannot be listed, or no PNG in it) and then what the program does
// without them.
std::vector<std::filesystem::path> photoFiles(const char* without);

}  // namespace bench
