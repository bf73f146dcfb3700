// SPDX-License-Identifier: MIT
#pragma once

// A main for the Google Benchmark programs: their benchmarks, and beside them one per
// photograph, which registerFor adds.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/photos.h"

namespace bench {

inline int runWithPhotos(int argc, char** argv,
                         const std::function<void(const Photo&)>& registerFor) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static const std::vector<Photo> photos = photoPictures();
  for (const Photo& photo : photos) registerFor(photo);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
