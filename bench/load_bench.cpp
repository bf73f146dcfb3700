// SPDX-License-Identifier: MIT
// fltLoad through the kernel's default file operations, in bytes of pixels, beside
// reading the same file and copying the pixels (the ceiling); and the peak memory of
// streaming a 16384 × 65535 image into a callback that keeps nothing.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/images.h"
#include "bench/photo_benchmarks.h"
#include "bench/pictures.h"
#include "toolkit/host/images.h"
#include "toolkit/imgkernel/imgkernel.h"

namespace {

// Times the module's load export on files that were saved through the same module beforehand. Each
// load passes a request naming the file, a bitmap and a row callback; the callback either copies
// the rows into the caller's buffer or drops them. One further benchmark reads and copies without
// decoding, as the ceiling, and another writes its own very tall file to see how far memory grows
// during a load. The fixed pictures are registered statically, and main adds the photographs
// before the run.
constexpr uint32_t kSide = 4096;
constexpr uint32_t kPictureSide = 2048;

// The file is written on the first call and only its path is returned afterwards. Callers ask for
// it before their timed loop, so the save is not measured.
const std::string& photoFile() {
  static std::string path = [] {
    std::string p = bench::tempFile("cutbench-photo.cut");
    host::Image image;
    image.width = image.height = kSide;
    for (uint32_t y = 0; y < kSide; ++y) {
      std::vector<uint8_t> row = bench::photoRow(kSide, y);
      image.pixels.insert(image.pixels.end(), row.begin(), row.end());
    }
    if (host::saveImage(bench::filter(), p.c_str(), host::kernelFiles(), image) != 1) std::abort();
    return p;
  }();
  return path;
}

// The row index alone decides where a row goes, so the order of arrival does not matter: row 3 at
// a stride of 4096 starts at byte 12288. Returning 1 reports success; another value would be
// handed back as the result of the load.
int32_t CUTFILTER_CALL copyRow(uint32_t, void* bitmap, uint8_t* row, uint32_t, uint32_t index,
                               uint32_t, uint32_t) {
  auto* b = static_cast<BitmapDesc*>(bitmap);
  std::memcpy(b->pixels + static_cast<size_t>(index) * b->stride, row, b->width);
  return 1;
}

// Touches neither the bitmap nor any storage of its own, so memory growth seen during the load
// does not come from the callback.
int32_t CUTFILTER_CALL dropRow(uint32_t, void*, uint8_t* row, uint32_t, uint32_t, uint32_t,
                               uint32_t) {
  benchmark::DoNotOptimize(row[0]);
  return 1;
}

// The request holds plain pointers to the settings and the bitmap, so both must live until load
// returns. Fields not set here, such as the callback's value and context, stay zero.
int32_t loadInto(const char* name, BitmapDesc& bitmap, CutRowCallback callback) {
  ThreadContext settings = host::makeSettings(host::kernelFiles());
  LoadRequest request{};
  request.name = name;
  request.bitmap = &bitmap;
  request.callback = callback;
  request.settings = &settings;
  return bench::filter().load(&request);
}

void load(benchmark::State& state) {
  // Allocated once before the loop: 4096 × 4096 bytes, or 16 MiB, which every iteration fills
  // again.
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide);
  BitmapDesc bitmap{};
  bitmap.pixels = pixels.data();
  // A stride equal to the width means rows without padding, which is how the buffer was sized.
  bitmap.width = bitmap.stride = bitmap.height = kSide;
  bitmap.bitsPerPixel = 8;
  const std::string& path = photoFile();
  for (auto _ : state) {
    if (loadInto(path.c_str(), bitmap, copyRow) != 1) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

// A picture saved once through the module, as name.
std::string savedPicture(const bench::Picture& picture, const std::string& name) {
  std::string path = bench::tempFile(("cutbench-" + name + ".cut").c_str());
  // The picture's palette is not carried over; the image keeps its initial one, as only the
  // loading of pixels is timed.
  host::Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels = picture.pixels;
  if (host::saveImage(bench::filter(), path.c_str(), host::kernelFiles(), image) != 1) std::abort();
  return path;
}

void loadSaved(benchmark::State& state, const std::string& path, uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  BitmapDesc bitmap{};
  bitmap.pixels = pixels.data();
  bitmap.width = bitmap.stride = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = 8;
  for (auto _ : state) {
    if (loadInto(path.c_str(), bitmap, copyRow) != 1) state.SkipWithError("load failed");
  }
  // The cast to 64 bits comes first, so many iterations over a large picture do not overflow the
  // product.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}

// The library may call this function several times while choosing the iteration count. The static
// paths make sure each picture is generated and saved only once, and an empty path marks one not
// saved yet.
void loadPicture(benchmark::State& state, bench::PictureClass kind) {
  static std::string paths[3];
  std::string& path = paths[static_cast<size_t>(kind)];
  if (path.empty())
    path =
        savedPicture(bench::makePicture(kind, kPictureSide, kPictureSide), bench::className(kind));
  loadSaved(state, path, kPictureSide, kPictureSide);
}

void readAndCopy(benchmark::State& state) {
  // The copied pixels come from this constant buffer, not from the file: reading and copying are
  // two separate costs here, with no decoding to connect them.
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide), source(pixels.size(), 7);
  std::vector<uint8_t> chunk(1 << 16);
  const std::string& path = photoFile();
  for (auto _ : state) {
    int32_t handle = kernelFileOpen(path.c_str(), CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, 0);
    // Reads in chunks of 64 KiB until a result of zero or less ends the loop.
    while (kernelFileRead(handle, chunk.data(), static_cast<uint32_t>(chunk.size()), 0) > 0) {
    }
    kernelFileClose(handle, 0);
    for (uint32_t y = 0; y < kSide; ++y) {
      std::memcpy(pixels.data() + static_cast<size_t>(y) * kSide,
                  source.data() + static_cast<size_t>(y) * kSide, kSide);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Matches the field only at the start of a line. std::stol then skips the blanks and stops at
    // the unit, so "VmRSS:   1234 kB" gives 1234. A field that is not found gives -1.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

void streamPeakMemory(benchmark::State& state) {
  // About 1 GiB of pixels in all, so a loader that kept the image would show clearly in the peak.
  constexpr uint32_t kWidth = 16384, kHeight = 65535;
  std::string path = bench::tempFile("cutbench-tall.cut");
  {
    // Rows of long runs: 130 runs of 126 and one of 4, then the empty literal and end.
    std::vector<uint8_t> row;
    for (uint32_t left = kWidth; left > 0;) {
      uint32_t n = left < 126 ? left : 126;
      // A run is two bytes, 0x80 plus its length and then the value: 126 gives 0xFE and the last 4
      // gives 0x84. With the two closing zeros, the row takes 131 × 2 + 2 = 264 bytes.
      row.push_back(static_cast<uint8_t>(0x80 + n));
      row.push_back(3);
      left -= n;
    }
    row.push_back(0);
    row.push_back(0);
    // The stream closes at the end of this block, which writes out its buffered rows before the
    // load opens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Width and height, low byte first: 00 40 is 0x4000 = 16384 and FF FF is 65535.
    uint8_t header[6] = {0x00, 0x40, 0xFF, 0xFF, 0, 0};
    out.write(reinterpret_cast<const char*>(header), 6);
    for (uint32_t y = 0; y < kHeight; ++y) {
      // The length before each row is also low byte first: 264 is 0x0108, stored as 08 01.
      uint8_t length[2] = {static_cast<uint8_t>(row.size()), static_cast<uint8_t>(row.size() >> 8)};
      out.write(reinterpret_cast<const char*>(length), 2);
      out.write(reinterpret_cast<const char*>(row.data()),
                static_cast<std::streamsize>(row.size()));
    }
  }
  // Zeroed, so it has no pixel buffer. That suits dropRow, whereas copyRow would write through a
  // null pointer.
  BitmapDesc bitmap{};
  for (auto _ : state) {
    // The temporary stream closes at the end of this statement, so the reset takes effect before
    // the current size is read.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
    long before = statusKiB("VmRSS:");
    if (loadInto(path.c_str(), bitmap, dropRow) != 1) state.SkipWithError("load failed");
    // The highest size since the reset, less the size just before the load, leaves the growth
    // caused by the load.
    state.counters["peak_growth_KiB"] = static_cast<double>(statusKiB("VmHWM:") - before);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  std::remove(path.c_str());
}

// One iteration suffices for a picture this size, and the counter then describes a single load.
// Being registered first, it runs before the other benchmarks allocate their pixel buffers.
BENCHMARK(streamPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(load)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadPicture, dithered_photo, bench::PictureClass::DitheredPhoto)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadPicture, dithered_painting, bench::PictureClass::DitheredPainting)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadPicture, flat_art, bench::PictureClass::FlatArt)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(readAndCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each photograph is saved once, at registration. The lambda copies the path and the size
  // because it runs only after this callback has returned.
  return bench::runWithPhotos(argc, argv, [](const bench::Photo& photo) {
    std::string path = savedPicture(photo.picture, photo.name);
    uint32_t width = photo.picture.width, height = photo.picture.height;
    benchmark::RegisterBenchmark(
        ("loadPicture/" + photo.name).c_str(),
        [path, width, height](benchmark::State& state) { loadSaved(state, path, width, height); })
        ->Unit(benchmark::kMillisecond);
  });
}
