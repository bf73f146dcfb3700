// SPDX-License-Identifier: MIT
// Where cutconv's quantiser does not build (the codec library alone, on any machine),
// the photographs cannot be made into pictures: the benchmarks run without them.

#include <cstdio>

#include "bench/photos.h"

namespace bench {

std::vector<Photo> photoPictures() {
  std::fprintf(stderr, "no photographs: this build has no quantiser to make them pictures\n");
  return {};
}

}  // namespace bench
