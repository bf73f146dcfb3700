// SPDX-License-Identifier: MIT
#include "bench/photo_files.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace bench {

namespace fs = std::filesystem;

// Lists the configured folder through the error-code forms of std::filesystem, so a missing or
// unlistable folder ends in a message and an empty list, not an exception. A failed increment ends
// the loop just as the last entry does, so the error is tested afterwards and a partial list is
// dropped. Directory order is unspecified; sorting keeps the order of benchmarks the same between
// runs.
std::vector<fs::path> photoFiles(const char* without) {
  const fs::path folder = CUT_PHOTOS_DIR;
  std::vector<fs::path> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    std::fprintf(stderr,
                 "the photographs' folder %s does not exist (configure with "
                 "-DCUT_PHOTOS_DIR=FOLDER to name another): %s\n",
                 CUT_PHOTOS_DIR, without);
    return files;
  }
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() == ".png") files.push_back(entry->path());
  }
  if (error) {
    std::fprintf(stderr, "the photographs' folder %s cannot be listed (%s): %s\n", CUT_PHOTOS_DIR,
                 error.message().c_str(), without);
    return {};
  }
  if (files.empty()) std::fprintf(stderr, "no .png files in %s: %s\n", CUT_PHOTOS_DIR, without);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace bench
