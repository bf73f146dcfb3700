// SPDX-License-Identifier: MIT
// Peak memory of cutconv on a 16384 × 16384 palette picture, both ways: the tool is
// meant to stream, so its peak stays that of a few rows whatever the image's size.
// Usage: bench_cutconv_memory [side]   (default 16384)

#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Picture-like indices: runs of a few pixels drifting from row to row.
bool writePicture(const std::string& path, uint32_t side) {
  // Writes the PNG one row at a time, so this program never holds the whole picture either.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then returns non-zero. A
  // failure in any later PNG call thus ends here, with the file closed and false returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  // The lowest level that still compresses, which shortens the preparation; writing this file is
  // not part of the measured time.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Red equals the index, so all 256 entries differ. Blue wraps at 256: entry 40 gets 280 - 256 =
  // 24.
  png_color palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                  static_cast<png_byte>(i * 7)};
  // The palette must be set before png_write_info, which writes it out ahead of the pixels.
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  std::vector<png_byte> row(side);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      // A new random value every 7 pixels makes the runs, and its top four bits add 0 to 15 to a
      // slope that rises by one every 64 pixels. The first step gives 13, so pixels 0 to 6 of row
      // 0 are 0 + 13. The fixed start makes the picture the same on every run.
      if (x % 7 == 0) seed = seed * 1103515245u + 12345u;
      row[x] = static_cast<png_byte>(((x + y) / 64 + (seed >> 28)) & 0xFF);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only at the close, so a full disk can show up here.
  return std::fclose(f) == 0;
}

// The status is the exit code, or -1 when the program did not exit normally. The peak is in KiB,
// the unit Linux uses for ru_maxrss.
struct Run {
  int status;
  long peakKiB;
  double seconds;
};

Run runCutconv(const std::vector<std::string>& args) {
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(CUTCONV_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CUTCONV_PATH, argv.data());
    // Reached only when execv fails. _exit leaves the output buffers copied from the parent
    // unflushed, so nothing is printed twice.
    _exit(127);
  }
  int raw = 0;
  rusage usage{};
  // wait4 returns the usage of this one child. A total over all children would let the peak of the
  // encode hide a smaller one of the decode.
  wait4(pid, &raw, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return Run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, usage.ru_maxrss, seconds};
}

}  // namespace

int main(int argc, char** argv) {
  // The default side gives 16384 × 16384 = 268435456 pixels, 256 MiB at one byte each, far above
  // the 16 MiB goal.
  uint32_t side = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 16384;
  fs::path dir = fs::temp_directory_path() / ("bench-cutconv-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string source = (dir / "picture.png").string(), cut = (dir / "picture.cut").string(),
              back = (dir / "back.png").string();
  std::printf("writing a %u x %u palette PNG...\n", side, side);
  if (!writePicture(source, side)) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    return 1;
  }
  Run encode = runCutconv({"encode", "-q", "-o", cut, source});
  // Reads the CUT file that the encode has just written, so the two runs cannot be swapped.
  Run decode = runCutconv({"decode", "-q", "-o", back, cut});
  std::printf("%-8s %8s %12s %10s\n", "command", "status", "peak RSS", "seconds");
  std::printf("%-8s %8d %8.1f MiB %10.2f\n", "encode", encode.status, encode.peakKiB / 1024.0,
              encode.seconds);
  std::printf("%-8s %8d %8.1f MiB %10.2f\n", "decode", decode.status, decode.peakKiB / 1024.0,
              decode.seconds);
  std::printf("CUT file %.1f MiB, goal: under 16 MiB peak both ways\n",
              fs::file_size(cut) / 1048576.0);
  fs::remove_all(dir);
  // The exit status depends on the two runs alone; the peaks are printed for the reader to compare
  // with the goal.
  return encode.status == 0 && decode.status == 0 ? 0 : 1;
}
