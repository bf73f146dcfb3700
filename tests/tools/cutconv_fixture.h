// SPDX-License-Identifier: MIT
#pragma once

// cutconv end to end, the part every test file shares: the built program run on real
// files as a person runs it (or the Windows build's through Wine), a temporary folder
// per test, and pictures written and read back with libpng.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cut_files.h"
#include "tests/support/files.h"

namespace cutconv_test {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

struct Result {
  int status;
  std::string out, err;
};

// The program under test: this build's cutconv, or another build's run through a
// launcher (CUTCONV_LAUNCHER and CUTCONV_PROGRAM: the Windows build's cutconv.exe
// through Wine, whose programs see this machine's paths as they are).
inline bool throughLauncher() { return std::getenv("CUTCONV_LAUNCHER") != nullptr; }

inline std::vector<std::string> programWords() {
  if (!throughLauncher()) return {CUTCONV_PATH};
  const char* program = std::getenv("CUTCONV_PROGRAM");
  return {std::getenv("CUTCONV_LAUNCHER"), program != nullptr ? program : ""};
}

// The same, for a shell command line.
inline std::string program() {
  std::string line;
  for (const std::string& word : programWords()) line += (line.empty() ? "" : " ") + word;
  return line;
}

// What the system calls a write past the file-size limit: Linux's EFBIG; Wine turns it
// into a general failure (real Windows says "No space left on device" for a full disk).
inline std::string tooLarge() {
  return throughLauncher() ? "Input/output error" : "File too large";
}

// A Windows program's text output ends its lines with CR LF; what it says is compared
// as the Linux build's.
inline std::string lineEnds(std::string text) {
  if (!throughLauncher()) return text;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

// The build folder whose install is tested.
inline std::string buildDir() {
  const char* dir = std::getenv("CUTCONV_BUILD_DIR");
  return dir != nullptr ? dir : CUT_BUILD_DIR;
}

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Cutconv : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("cutconv-test-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string at(const std::string& name) const { return (dir / name).string(); }
  // Every quantised picture encoded by two tool command lines: the same bytes.
  void expectSameQuantising(const std::string& first, const std::string& second) const;

  // cutconv with argv, started directly (no shell), with an optional limit on the size
  // of any file it writes. SIGXFSZ is ignored unless fileSizeSignal, so that a write
  // past the limit fails with EFBIG as on a full disk instead of ending the program;
  // the other signals that end it are as the system sets them, whatever this program
  // was started with. The child's output goes through pipes, which no file size limit
  // applies to.
  struct Child {
    pid_t pid;
    int out, err;
  };
  Child start(const std::vector<std::string>& args, long fileSizeLimit = -1,
              long openFilesLimit = -1, bool fileSizeSignal = false) const {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
      signal(SIGXFSZ, fileSizeSignal ? SIG_DFL : SIG_IGN);
      if (fileSizeLimit >= 0) {
        rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (openFilesLimit >= 0) {
        rlimit limit{static_cast<rlim_t>(openFilesLimit), static_cast<rlim_t>(openFilesLimit)};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      std::vector<std::string> words = programWords();
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : words) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    return Child{pid, out[0], err[0]};
  }
  // Both pipes are read as they fill, until the program has ended and they hold no more:
  // a process it started may keep them open for ever (under Wine, a wineserver that the
  // program's start spawned inherits them and outlives it).
  Result finish(const Child& child) const {
    std::string text[2];
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int raw = 0;
    bool ended = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (!ended) ended = waitpid(child.pid, &raw, WNOHANG) == child.pid;
      int ready = poll(fds, 2, ended ? 0 : 20);
      if (ready == 0 && ended) break;
      if (ready <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
        if (n > 0) {
          text[i].append(buffer, static_cast<size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;  // poll passes over a negative descriptor
        }
      }
    }
    for (const pollfd& f : fds) {
      if (f.fd >= 0) close(f.fd);
    }
    if (!ended) waitpid(child.pid, &raw, 0);
    return Result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, lineEnds(text[0]), lineEnds(text[1])};
  }
  Result runLimited(const std::vector<std::string>& args, long fileSizeLimit,
                    long openFilesLimit = -1) const {
    return finish(start(args, fileSizeLimit, openFilesLimit));
  }
  // Names in the test folder, sorted; leftovers of cutconv start with ".cutconv".
  std::vector<std::string> listing(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir : dir / folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  Result run(const std::string& args) const {
    std::string out = at(".stdout"), err = at(".stderr");
    std::string command = program() + " " + args + " >" + out + " 2>" + err + " </dev/null";
    int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, lineEnds(slurp(out)), lineEnds(slurp(err))};
    fs::remove(out);
    fs::remove(err);
    return r;
  }
};

// Writes a PNG with libpng: rows already in the file's sample layout.
inline void writePng(const std::string& path, uint32_t width, uint32_t height, int colorType,
                     int depth, const std::vector<Bytes>& rows, const Bytes& palette = {},
                     bool withTrns = false) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, depth, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  for (size_t i = 0; i + 2 < palette.size(); i += 3)
    entries.push_back({palette[i], palette[i + 1], palette[i + 2]});
  if (!entries.empty()) png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  png_byte alpha[1] = {0};
  if (withTrns) png_set_tRNS(png, info, alpha, 1, nullptr);
  png_write_info(png, info);
  for (const Bytes& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Packs 8-bit values into rows of depth-bit samples, most significant first.
inline std::vector<Bytes> packRows(const Bytes& values, uint32_t width, uint32_t height,
                                   int depth) {
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row((width * depth + 7) / 8, 0);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t bit = x * depth;
      row[bit / 8] |= static_cast<uint8_t>(values[y * width + x] << (8 - depth - bit % 8));
    }
    rows.push_back(row);
  }
  return rows;
}

// A PNG that cutconv decoded, read with libpng itself: its indices and its palette.
struct DecodedPng {
  uint32_t width = 0, height = 0;
  Bytes pixels;   // one index a pixel
  Bytes palette;  // R, G, B for each entry
};

struct PngBytes {
  Bytes bytes;
  size_t at = 0;
  static void read(png_structp png, png_bytep out, size_t count) {
    auto* in = static_cast<PngBytes*>(png_get_io_ptr(png));
    if (count > in->bytes.size() - in->at) png_error(png, "ends early");
    std::copy(in->bytes.begin() + in->at, in->bytes.begin() + in->at + count, out);
    in->at += count;
  }
};

inline DecodedPng readBack(const std::string& path) {
  DecodedPng picture;
  PngBytes in{test::readFile(path)};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << path << ": libpng cannot read it";
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodedPng{};
  }
  png_set_read_fn(png, &in, PngBytes::read);
  png_read_info(png, info);
  picture.width = png_get_image_width(png, info);
  picture.height = png_get_image_height(png, info);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE) << path;
  EXPECT_EQ(png_get_bit_depth(png, info), 8) << path;
  EXPECT_EQ(png_get_interlace_type(png, info), PNG_INTERLACE_NONE) << path;
  png_colorp entries = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &entries, &count);
  for (int i = 0; i < count; ++i)
    picture.palette.insert(picture.palette.end(),
                           {entries[i].red, entries[i].green, entries[i].blue});
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y)
    png_read_row(png, picture.pixels.data() + static_cast<size_t>(y) * picture.width, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return picture;
}

// Any PNG as 8-bit RGB, through libpng's simplified reader; false when it cannot.
inline bool readRgb(const std::string& path, uint32_t& width, uint32_t& height, Bytes& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  width = image.width;
  height = image.height;
  return true;
}

inline Bytes rgbRows(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// The colour of each pixel of a decoded PNG, R, G, B.
inline Bytes colours(const DecodedPng& picture) {
  Bytes out;
  for (uint8_t index : picture.pixels) {
    out.insert(out.end(), picture.palette.begin() + 3 * index,
               picture.palette.begin() + 3 * index + 3);
  }
  return out;
}

// Indices with the look of a picture: runs of a few pixels, so rows pack to a few
// hundred bytes each.
inline std::vector<Bytes> pictureRows(uint32_t width, uint32_t height) {
  Bytes noise = test::noise(static_cast<size_t>(width) * height, 41);
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row(width);
    for (uint32_t x = 0; x < width; ++x)
      row[x] = x % 4 == 0 ? noise[y * width + x] : row[x - x % 4];
    rows.push_back(row);
  }
  return rows;
}

// A PNG whose header promises 65535 × 65535 and whose data stops at byte 100.
inline Bytes hugeHeaderPng(int colorType) {
  auto be32 = [](Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  chunk("IHDR", {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, static_cast<uint8_t>(colorType), 0, 0, 0});
  if (colorType == PNG_COLOR_TYPE_PALETTE) chunk("PLTE", {0, 0, 0, 255, 255, 255});
  Bytes zeros(400000, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
  Bytes packed(packedSize);
  compress(packed.data(), &packedSize, zeros.data(), static_cast<uLong>(zeros.size()));
  packed.resize(packedSize);
  chunk("IDAT", packed);
  out.resize(100);
  return out;
}

// A CUT of three rows and the palette file the writer would make for its colours.
struct SmallCut {
  Bytes cut = test::cutFile(3, 3, {{0x03, 1, 2, 3, 0}, {0x83, 2, 0}, {0x03, 3, 2, 1, 0}});
  Bytes red = test::noise(256, 11), green = test::noise(256, 12), blue = test::noise(256, 13);
  Bytes pal = test::paletteFile(red, green, blue);
};

// A PNG chunk: length, type, data, and the CRC of type and data.
inline Bytes pngChunk(const char* type, const Bytes& data) {
  Bytes chunk;
  auto n = static_cast<uint32_t>(data.size());
  chunk.insert(chunk.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                             static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), 4 + n);
  chunk.insert(chunk.end(), {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                             static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
  return chunk;
}

}  // namespace cutconv_test
