// SPDX-License-Identifier: MIT
// cutconv's own speed: decode per picture class at several PNG levels (MB/s of pixels
// and the PNG's size, to choose the default level), beside ImageMagick's
// "convert x.cut x.png" when it is installed (/usr/bin/convert, or $CONVERT), and a batch of 200
// pictures of 640 x 480 with -j 1 and -j 8, decoded and encoded back, and the time to
// encode (quantise) each shared photograph. Usage: bench_cutconv_speed

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/images.h"
#include "bench/photo_files.h"
#include "bench/pictures.h"
#include "toolkit/host/images.h"

namespace {

namespace fs = std::filesystem;

// Times complete command lines, so each figure includes the start of the shell and of the program.
// A command that fails counts as -1 seconds, which the searches for the best time leave out. Test
// pictures are first saved through the filter module; then main times single decodes, the two
// batches and the photographs in turn. The encode batch reads the PNGs left by the decode batch,
// so that order matters. All files lie in one temporary folder named after the process, which is
// removed at the end.
double runSeconds(const std::string& command) {
  auto begin = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return status == 0 ? seconds : -1;
}

// Saving also leaves a .PAL file beside the CUT file, which the batch below copies along with it.
// A failed save aborts the program, since every later figure would rest on a missing picture.
void savePicture(bench::PictureClass kind, uint32_t width, uint32_t height,
                 const std::string& path) {
  bench::Picture picture = bench::makePicture(kind, width, height);
  host::Image image;
  image.width = width;
  image.height = height;
  image.pixels = picture.pixels;
  for (int i = 0; i < 256; ++i) {
    // Turns three-byte palette entries into four-byte ones with the first and third bytes swapped.
    // For entry 5, source bytes 15, 16 and 17 go to places 22, 21 and 20. The fourth byte is left
    // as Image set it.
    image.palette[4 * i] = picture.palette[3 * i + 2];
    image.palette[4 * i + 1] = picture.palette[3 * i + 1];
    image.palette[4 * i + 2] = picture.palette[3 * i];
  }
  if (host::saveImage(bench::filter(), path.c_str(), host::kernelFiles(), image) != 1) std::abort();
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("bench-cutconv-speed-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string cutconv = CUTCONV_PATH;
  const uint32_t side = 2048;
  std::printf("decode of %u x %u pictures, best of 3\n%-18s %6s %12s %12s\n", side, side, "class",
              "level", "MB/s", "PNG bytes");
  for (bench::PictureClass kind : bench::kPictureClasses) {
    std::string cut = (dir / (std::string(bench::className(kind)) + ".cut")).string();
    savePicture(kind, side, side, cut);
    for (int level : {1, 3, 6, 9}) {
      std::string png = (dir / "out.png").string();
      // A start value larger than any real time. It stays in place when every run fails.
      double best = 1e30;
      for (int r = 0; r < 3; ++r) {
        double s = runSeconds(cutconv + " decode -q -f --png-level " + std::to_string(level) +
                              " -o " + png + " " + cut);
        // The test for a positive time keeps the -1 of a failed run from becoming the best.
        if (s > 0 && s < best) best = s;
      }
      // One pixel is one byte and a megabyte is 10^6 bytes: 2048 × 2048 pixels in 0.05 s give 83.9
      // MB/s.
      std::printf("%-18s %6d %12.1f %12ju\n", bench::className(kind), level,
                  side * double(side) / best / 1e6, static_cast<uintmax_t>(fs::file_size(png)));
    }
    // ImageMagick's own program, not whatever "convert" the path finds first.
    const char* magick =
        std::getenv("CONVERT") != nullptr ? std::getenv("CONVERT") : "/usr/bin/convert";
    // Without the program at that path the comparison row is left out and the other measurements
    // go on.
    if (fs::exists(magick)) {
      std::string png = (dir / "magick.png").string();
      double best = 1e30;
      for (int r = 0; r < 3; ++r) {
        double s = runSeconds(std::string(magick) + " " + cut + " " + png + " 2>/dev/null");
        if (s > 0 && s < best) best = s;
      }
      // Still 1e30 means that none of the three runs succeeded, so there is no time to divide by
      // and dashes are printed.
      if (best < 1e30) {
        std::printf("%-18s %6s %12.1f %12ju  (ImageMagick convert)\n", bench::className(kind), "-",
                    side * double(side) / best / 1e6, static_cast<uintmax_t>(fs::file_size(png)));
      } else {
        std::printf("%-18s %6s %12s %12s  (ImageMagick convert failed on this file)\n",
                    bench::className(kind), "-", "-", "-");
      }
    }
  }
  // The batch: 200 pictures of 640 x 480 of the three classes in turn.
  fs::create_directories(dir / "batch");
  fs::create_directories(dir / "out");
  std::string inputs;
  // Only the first three pictures are generated; the others are copies chosen by i % 3, so p7
  // repeats p1. The first three must therefore come first in the loop.
  for (int i = 0; i < 200; ++i) {
    std::string cut = (dir / "batch" / ("p" + std::to_string(i) + ".cut")).string();
    if (i < 3) {
      savePicture(bench::kPictureClasses[i], 640, 480, cut);
    } else {
      fs::copy_file(dir / "batch" / ("p" + std::to_string(i % 3) + ".cut"), cut);
      fs::copy_file(dir / "batch" / ("p" + std::to_string(i % 3) + ".PAL"),
                    dir / "batch" / ("p" + std::to_string(i) + ".PAL"));
    }
    // Each name brings its own leading space, so the whole list can be appended straight after the
    // output folder.
    inputs += " " + cut;
  }
  std::printf("\nbatch of 200 decodes of 640 x 480 on %u cores\n",
              std::thread::hardware_concurrency());
  // Both runs decode the same inputs into the same folder and differ only in the -j value.
  double one = runSeconds(cutconv + " decode -q -f -j 1 -o " + (dir / "out").string() + inputs);
  double eight = runSeconds(cutconv + " decode -q -f -j 8 -o " + (dir / "out").string() + inputs);
  // The speed-up is the first time divided by the second: 4.00 s and 0.80 s give 5.0x.
  std::printf("-j 1: %.2f s   -j 8: %.2f s   speed-up %.1fx\n", one, eight, one / eight);
  // The same pictures back, from the palette PNGs the decodes wrote.
  fs::create_directories(dir / "encoded");
  // Relies on the decodes having named each output after its input, p12.cut becoming p12.png.
  std::string pngs;
  for (int i = 0; i < 200; ++i)
    pngs += " " + (dir / "out" / ("p" + std::to_string(i) + ".png")).string();
  std::printf("batch of 200 encodes of 640 x 480 palette PNGs\n");
  one = runSeconds(cutconv + " encode -q -f -j 1 -o " + (dir / "encoded").string() + pngs);
  eight = runSeconds(cutconv + " encode -q -f -j 8 -o " + (dir / "encoded").string() + pngs);
  std::printf("-j 1: %.2f s   -j 8: %.2f s   speed-up %.1fx\n", one, eight, one / eight);
  // Quantising: each shared photograph encoded whole, dithered, best of 3.
  const std::vector<fs::path> photos = bench::photoFiles("no quantising measured");
  if (!photos.empty()) std::printf("\nencode of a photograph (quantised, dithered), best of 3\n");
  for (const fs::path& photo : photos) {
    double fastest = 1e30;
    for (int run = 0; run < 3; ++run) {
      double seconds = runSeconds(cutconv + " encode -q -f -o " + (dir / "photo.cut").string() +
                                  " " + photo.string());
      if (seconds >= 0 && seconds < fastest) fastest = seconds;
    }
    std::printf("%-24s %6.2f s\n", photo.filename().string().c_str(), fastest);
  }
  fs::remove_all(dir);
  return 0;
}
