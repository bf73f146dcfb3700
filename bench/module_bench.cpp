// SPDX-License-Identifier: MIT
// The module on generated real-picture classes and on the shared photographs quantised
// by cutconv, without a benchmark library, so that the same program runs on Linux and,
// as a Windows program, under Wine: the row codec (cutDecodeRow, cutEncodeRow) and
// fltLoad and fltSave through the kernel's default file operations, best of N, in
// bytes of pixels per second.
// Usage: bench_module [runs] [side]            (defaults 15 and 2048)
//        bench_module --load FILE.cut RUNS     (for bench_peers: best time, pixel hash)
//        bench_module --write-photos FOLDER    (for bench_peers: the photographs, raw)

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/images.h"
#include "bench/photos.h"
#include "bench/pictures.h"
#include "codec/cutcodec.h"
#include "toolkit/host/images.h"

namespace {

template <typename Work>
double best(int runs, Work work) {
  double fastest = 1e30;
  for (int r = 0; r < runs; ++r) {
    auto begin = std::chrono::steady_clock::now();
    if (!work()) return -1;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (seconds < fastest) fastest = seconds;
  }
  return fastest;
}

int32_t loadInto(const char* path, uint32_t width, uint32_t height, std::vector<uint8_t>& pixels) {
  std::array<uint8_t, 1024> palette{};
  return host::loadRows(bench::filter(), path, host::kernelFiles(), width, height, palette,
                        [&](uint32_t index, const uint8_t* row) {
                          std::memcpy(pixels.data() + static_cast<size_t>(index) * width, row,
                                      width);
                          return true;
                        });
}

int loadOnly(const char* path, int runs) {
  host::CutInfo info = host::queryInfo(bench::filter(), path, host::kernelFiles());
  if (info.status != 1) return 1;
  std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * info.height);
  double seconds = best(runs, [&] { return loadInto(path, info.width, info.height, pixels) == 1; });
  if (seconds < 0) return 1;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the pixels, top row first
  for (uint8_t p : pixels) hash = (hash ^ p) * 1099511628211ull;
  std::printf("%.9f %016llx\n", seconds, static_cast<unsigned long long>(hash));
  return 0;
}

// One row of the table: the codec and both drivers on picture, through path.
bool measure(const char* name, const bench::Picture& picture, int runs, const std::string& path) {
  const uint32_t width = picture.width, height = picture.height;
  std::vector<std::vector<uint8_t>> packed;
  std::vector<uint8_t> out(3 * width + 1), row(width);
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t length;
    cutEncodeRow(width, picture.pixels.data() + static_cast<size_t>(y) * width, out.data(),
                 static_cast<uint32_t>(out.size()), &length);
    packed.emplace_back(out.begin(), out.begin() + length);
  }
  double decode = best(runs, [&] {
    for (const auto& r : packed) {
      if (cutDecodeRow(static_cast<uint16_t>(r.size()), r.data(), row.data(),
                       static_cast<uint16_t>(width)) != CUT_SOUND)
        return false;
    }
    return true;
  });
  double encode = best(runs, [&] {
    for (uint32_t y = 0; y < height; ++y) {
      uint32_t length;
      cutEncodeRow(width, picture.pixels.data() + static_cast<size_t>(y) * width, out.data(),
                   static_cast<uint32_t>(out.size()), &length);
    }
    return true;
  });
  host::Image image;
  image.width = width;
  image.height = height;
  image.pixels = picture.pixels;
  double save = best(runs, [&] {
    return host::saveImage(bench::filter(), path.c_str(), host::kernelFiles(), image) == 1;
  });
  std::vector<uint8_t> pixels(picture.pixels.size());
  // Timed with rows copied into one row buffer, so that the figure is the module's and
  // not the host's stores into a picture of megabytes; one more load checks the pixels.
  std::vector<uint8_t> one(width);
  double load = best(runs, [&] {
    std::array<uint8_t, 1024> palette{};
    return host::loadRows(bench::filter(), path.c_str(), host::kernelFiles(), width, height,
                          palette, [&](uint32_t, const uint8_t* r) {
                            std::memcpy(one.data(), r, width);
                            return true;
                          }) == 1;
  });
  if (loadInto(path.c_str(), width, height, pixels) != 1) load = -1;
  const double bytes = static_cast<double>(width) * height;
  std::printf("%-18s %9.1f %9.2f GB/s %9.2f GB/s %9.2f GB/s %9.2f GB/s\n", name,
              1 / bench::packetsPerPixel(packed, static_cast<uint64_t>(width) * height),
              bytes / decode / 1e9, bytes / encode / 1e9, bytes / load / 1e9, bytes / save / 1e9);
  return decode >= 0 && save >= 0 && load >= 0 && pixels == picture.pixels;
}

// The photographs as bench_peers needs them, which cannot quantise: raw pictures.
int writePhotos(const std::string& folder) {
  for (const bench::Photo& photo : bench::photoPictures()) {
    if (!bench::writeRawPicture(folder + "/" + photo.name + ".raw", photo.picture)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--load") == 0)
    return loadOnly(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "--write-photos") == 0) return writePhotos(argv[2]);
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  int side = argc > 2 ? std::atoi(argv[2]) : 2048;
  if (argc > 3 || runs < 1 || side < 1 || side > 65017) {
    std::fprintf(stderr,
                 "usage: bench_module [RUNS [SIDE]]\n"
                 "       bench_module --load FILE.cut RUNS\n"
                 "       bench_module --write-photos FOLDER\n");
    return 2;
  }
  std::string path = bench::tempFile("cutbench-module.cut");
  std::printf("generated pictures %d x %d pixels, photographs as they are; best of %d\n", side,
              side, runs);
  std::printf("%-18s %9s %14s %14s %14s %14s\n", "class", "px/packet", "cutDecodeRow",
              "cutEncodeRow", "fltLoad", "fltSave");
  int failures = 0;
  for (bench::PictureClass kind : bench::kPictureClasses) {
    if (!measure(bench::className(kind),
                 bench::makePicture(kind, static_cast<uint32_t>(side), static_cast<uint32_t>(side)),
                 runs, path))
      ++failures;
  }
  for (const bench::Photo& photo : bench::photoPictures()) {
    if (!measure(photo.name.c_str(), photo.picture, runs, path)) ++failures;
  }
  std::remove(path.c_str());
  std::remove(bench::tempFile("cutbench-module.PAL").c_str());
  return failures == 0 ? 0 : 1;
}
