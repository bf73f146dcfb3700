// SPDX-License-Identifier: MIT
// cutDecodeRow over every row of CUT files, for the builds that have no Google Benchmark
// (the web page's WebAssembly, run under node): the best of as many rounds as fit in a
// second, as a time per picture and pixels per second, beside bench_codec's
// decodePicture figures of the native builds.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/cutcodec.h"

namespace {

struct Rows {
  uint16_t width = 0;
  std::vector<std::vector<uint8_t>> packed;
};

bool rowsOf(const char* path, Rows& rows) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  uint16_t height = 0;
  if (bytes.size() < 6 || cutCheckHeader(bytes.data(), &rows.width, &height) != CUT_SOUND)
    return false;
  size_t at = 6;
  for (uint16_t y = 0; y < height; ++y) {
    if (at + 2 > bytes.size()) return false;
    const size_t length = bytes[at] | bytes[at + 1] << 8;
    at += 2;
    if (at + length > bytes.size()) return false;
    rows.packed.emplace_back(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + length));
    at += length;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    Rows rows;
    if (!rowsOf(argv[i], rows)) {
      std::fprintf(stderr, "%s: not a sound CUT file\n", argv[i]);
      status = 1;
      continue;
    }
    std::vector<uint8_t> row(rows.width);
    double best = 1e30;
    unsigned damaged = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(1)) {
      const auto begin = Clock::now();
      for (const auto& r : rows.packed)
        damaged += cutDecodeRow(static_cast<uint16_t>(r.size()), r.data(), row.data(), rows.width);
      best = std::min(best, std::chrono::duration<double>(Clock::now() - begin).count());
    }
    const double pixels = double(rows.width) * double(rows.packed.size());
    std::printf("%s: %.3f ms a picture, %.0f Mpixel/s%s\n", argv[i], best * 1e3,
                pixels / best / 1e6, damaged ? " (damaged rows)" : "");
  }
  return status;
}
