// SPDX-License-Identifier: MIT
// fltLoad beside FreeImage's CUT loader on the same pictures, generated and the shared
// photographs, in one run.
// FreeImage is a 64-bit library here and the module a 32-bit one, so this 64-bit
// program times FreeImage itself and runs bench_module --load for the module, both
// pinned to the same core, best of N each, and checks that both give the picture's
// pixels. FreeImage cannot follow a row that ends in a counted run, so every row of
// these files ends with a literal instead.
// Usage: bench_peers [runs] [side]   (defaults 15 and 2048)

#include <FreeImage.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pictures.h"
#include "codec/cutcodec.h"

namespace {

namespace fs = std::filesystem;

uint64_t fnv(const uint8_t* bytes, size_t count, uint64_t hash = 1469598103934665603ull) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// The picture as a CUT file and its palette, every row closed by a literal.
void writeFiles(const bench::Picture& picture, const std::string& cut, const std::string& pal) {
  std::ofstream out(cut, std::ios::binary | std::ios::trunc);
  uint8_t header[6] = {static_cast<uint8_t>(picture.width),
                       static_cast<uint8_t>(picture.width >> 8),
                       static_cast<uint8_t>(picture.height),
                       static_cast<uint8_t>(picture.height >> 8),
                       0,
                       0};
  out.write(reinterpret_cast<const char*>(header), 6);
  std::vector<uint8_t> packed(3 * picture.width + 2);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    uint32_t length = 0;
    cutEncodeRow(picture.width, row, packed.data(), static_cast<uint32_t>(packed.size()), &length);
    // The last packet, found by walking them: a literal's bytes can look like a run.
    uint32_t at = 0, last = 0;
    while (at < length && packed[at] != 0) {
      last = at;
      at += packed[at] & 0x80 ? 2 : 1 + packed[at];
    }
    // "... 8n v 00 00": a counted run and the empty literal. Take its last pixel into a
    // literal of one: "... 8(n-1) v 01 v 00".
    if (length >= 4 && last == length - 4 && (packed[last] & 0x80) && packed[last] > 0x81) {
      uint8_t value = packed[length - 3];
      packed[length - 4] -= 1;
      packed[length - 2] = 1;
      packed[length - 1] = value;
      packed[length] = 0;
      ++length;
    }
    uint8_t word[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    out.write(reinterpret_cast<const char*>(word), 2);
    out.write(reinterpret_cast<const char*>(packed.data()), length);
  }
  std::ofstream palette(pal, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> bytes(2048, 0);
  const uint8_t head[20] = {0x41, 0x48, 0xE3, 0, 0,    0, 0x0A, 0, 0,    0,
                            0,    0,    0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  std::memcpy(bytes.data(), head, sizeof(head));
  size_t at = 40;
  for (int i = 0; i < 256; ++i) {
    if (at % 512 + 6 > 512) at += 512 - at % 512;
    for (int c = 0; c < 3; ++c) bytes[at + 2 * c] = picture.palette[3 * i + c];
    at += 6;
  }
  palette.write(reinterpret_cast<const char*>(bytes.data()), 2048);
}

struct Timed {
  double seconds = 1e30;
  uint64_t hash = 0;
  bool ok = false;
};

Timed freeImage(const std::string& path, int runs) {
  Timed t;
  for (int r = 0; r < runs; ++r) {
    auto begin = std::chrono::steady_clock::now();
    FIBITMAP* dib = FreeImage_Load(FIF_CUT, path.c_str(), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (dib == nullptr) return t;
    if (seconds < t.seconds) t.seconds = seconds;
    if (r == 0) {
      // FreeImage keeps the bottom row first; hash top row first, as the module delivers.
      unsigned width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
      uint64_t hash = 1469598103934665603ull;
      for (unsigned y = 0; y < height; ++y)
        hash = fnv(FreeImage_GetScanLine(dib, static_cast<int>(height - 1 - y)), width, hash);
      t.hash = hash;
    }
    FreeImage_Unload(dib);
  }
  t.ok = true;
  return t;
}

Timed module(const std::string& helper, const std::string& path, int runs, int core) {
  Timed t;
  std::string command =
      "taskset -c " + std::to_string(core) + " " + helper + " " + path + " " + std::to_string(runs);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return t;
  unsigned long long hash = 0;
  t.ok = std::fscanf(pipe, "%lf %llx", &t.seconds, &hash) == 2;
  t.hash = hash;
  t.ok = pclose(pipe) == 0 && t.ok;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  uint32_t side = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 2048;
  std::string helper = (fs::path(argv[0]).parent_path() / "bench_module").string() + " --load";
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof(cpus), &cpus);
  int core = 0;
  while (core < CPU_SETSIZE && !CPU_ISSET(core, &cpus)) ++core;
  CPU_ZERO(&cpus);
  CPU_SET(core, &cpus);
  sched_setaffinity(0, sizeof(cpus), &cpus);
  FreeImage_Initialise(FALSE);

  fs::path dir = fs::temp_directory_path() / ("bench-peers-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("%u x %u pixels, best of %d, pinned to core %d\n", side, side, runs, core);
  std::printf("%-18s %9s %12s %12s %8s  %s\n", "class", "px/packet", "fltLoad", "FreeImage",
              "ratio", "pixels");
  int failures = 0;
  auto row = [&](const std::string& name, const bench::Picture& picture) {
    const uint32_t width = picture.width, height = picture.height;
    std::string cut = (dir / (name + ".cut")).string();
    writeFiles(picture, cut, (dir / (name + ".PAL")).string());
    std::vector<std::vector<uint8_t>> packed;
    std::vector<uint8_t> out(3 * width + 1);
    for (uint32_t y = 0; y < height; ++y) {
      uint32_t length;
      cutEncodeRow(width, picture.pixels.data() + static_cast<size_t>(y) * width, out.data(),
                   static_cast<uint32_t>(out.size()), &length);
      packed.emplace_back(out.begin(), out.begin() + length);
    }
    double perPacket = 1 / bench::packetsPerPixel(packed, static_cast<uint64_t>(width) * height);
    uint64_t expected = fnv(picture.pixels.data(), picture.pixels.size());
    Timed peer = freeImage(cut, runs);
    Timed ours = module(helper, cut, runs, core);
    double bytes = static_cast<double>(width) * height;
    bool same = peer.ok && ours.ok && peer.hash == expected && ours.hash == expected;
    if (!same) ++failures;
    std::printf("%-18s %9.1f %8.2f GB/s %8.2f GB/s %7.1fx  %s\n", name.c_str(), perPacket,
                ours.ok ? bytes / ours.seconds / 1e9 : 0.0,
                peer.ok ? bytes / peer.seconds / 1e9 : 0.0,
                peer.ok && ours.ok ? peer.seconds / ours.seconds : 0.0,
                same       ? "same"
                : !ours.ok ? "fltLoad failed"
                : !peer.ok ? "FreeImage failed"
                           : "DIFFERENT");
  };
  for (bench::PictureClass kind : bench::kPictureClasses) {
    row(bench::className(kind), bench::makePicture(kind, side, side));
  }
  // The photographs, quantised by the 32-bit side, which has cutconv's quantiser.
  fs::path photos = dir / "photos";
  fs::create_directories(photos);
  std::string write = (fs::path(argv[0]).parent_path() / "bench_module").string() +
                      " --write-photos " + photos.string();
  if (std::system(write.c_str()) != 0) std::fprintf(stderr, "the photographs were not written\n");
  std::vector<fs::path> raws;
  for (const auto& entry : fs::directory_iterator(photos)) raws.push_back(entry.path());
  std::sort(raws.begin(), raws.end());
  for (const fs::path& raw : raws) {
    bench::Picture picture;
    if (bench::readRawPicture(raw.string(), picture)) row(raw.stem().string(), picture);
  }
  FreeImage_DeInitialise();
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
