// SPDX-License-Identifier: MIT
// fltSave through the kernel's default file operations, in bytes of pixels, beside
// writing the raw pixels to a file (the ceiling).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/images.h"
#include "bench/photo_benchmarks.h"
#include "bench/pictures.h"
#include "toolkit/host/images.h"
#include "toolkit/imgkernel/imgkernel.h"

namespace {

// Times saving 8-bit pictures through host::saveImage and, for comparison, writing unpacked pixels
// row by row through the kernel file calls. The save and writeRaw benchmarks share one synthetic
// image, while the generated classes and the photos that main registers go through saveOf. Each
// benchmark counts one byte per pixel, so the rates compare directly, and it removes its files
// after the timed loop.
constexpr uint32_t kSide = 4096;

const host::Image& photo() {
  // Built on the first call and never deleted, so the returned reference stays valid until the
  // process ends.
  static host::Image* image = [] {
    auto* i = new host::Image;
    i->width = i->height = kSide;
    for (uint32_t y = 0; y < kSide; ++y) {
      std::vector<uint8_t> row = bench::photoRow(kSide, y);
      i->pixels.insert(i->pixels.end(), row.begin(), row.end());
    }
    return i;
  }();
  return *image;
}

void save(benchmark::State& state) {
  std::string path = bench::tempFile("cutbench-save.cut");
  for (auto _ : state) {
    if (host::saveImage(bench::filter(), path.c_str(), host::kernelFiles(), photo()) != 1)
      state.SkipWithError("save failed");
  }
  // Counts pixels, 16,777,216 an iteration, not the packed bytes that reach the file, so the rate
  // does not depend on how well the picture packs.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
  std::remove(path.c_str());
  std::remove(bench::tempFile("cutbench-save.PAL").c_str());
}

// The size and indices are copied before the loop, which keeps the copy out of the timing.
void saveOf(benchmark::State& state, const bench::Picture& picture) {
  host::Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels = picture.pixels;
  std::string path = bench::tempFile("cutbench-save-picture.cut");
  for (auto _ : state) {
    if (host::saveImage(bench::filter(), path.c_str(), host::kernelFiles(), image) != 1)
      state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.width * image.height);
  std::remove(path.c_str());
  std::remove(bench::tempFile("cutbench-save-picture.PAL").c_str());
}

void savePicture(benchmark::State& state, bench::PictureClass kind) {
  // The temporary picture lives until saveOf returns, and generating it is not timed.
  saveOf(state, bench::makePicture(kind, 2048, 2048));
}

void writeRaw(benchmark::State& state) {
  std::string path = bench::tempFile("cutbench-raw.bin");
  const host::Image& image = photo();
  for (auto _ : state) {
    int32_t handle = kernelFileOpen(path.c_str(), CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE, 0);
    // One write per row, so an iteration makes 4096 writes of 4096 bytes, plus the open and close.
    for (uint32_t y = 0; y < kSide; ++y) {
      kernelFileWrite(handle, image.pixels.data() + static_cast<size_t>(y) * kSide, kSide, 0);
    }
    kernelFileClose(handle, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
  std::remove(path.c_str());
}

BENCHMARK(save)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(savePicture, dithered_photo, bench::PictureClass::DitheredPhoto)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(savePicture, dithered_painting, bench::PictureClass::DitheredPainting)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(savePicture, flat_art, bench::PictureClass::FlatArt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(writeRaw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithPhotos(argc, argv, [](const bench::Photo& photo) {
    // The benchmark runs after this callback has returned, so the photo must stay alive and in
    // place until then.
    const bench::Picture* picture = &photo.picture;
    benchmark::RegisterBenchmark(("savePicture/" + photo.name).c_str(),
                                 [picture](benchmark::State& state) { saveOf(state, *picture); })
        ->Unit(benchmark::kMillisecond);
  });
}
