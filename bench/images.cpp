// SPDX-License-Identifier: MIT
#include "bench/images.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

// Loads the filter module on the first call and returns that same module ever after, aborting with
// the error on failure, and builds scratch paths under TMPDIR or /tmp.
const FilterModule& filter() {
  static FilterModule* m = [] {
    auto* loaded = new FilterModule;
    std::string error;
    if (!hostLoadModule(hostDefaultModulePath(), *loaded, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return *m;
}

std::string tempFile(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}

}  // namespace bench
