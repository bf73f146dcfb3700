// cutconv end to end: the built program on real files, as a person runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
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
#include "tests/support/fixtures.h"
#include "tools/cutconv/png_io.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What one run of the tool gave. A status of -1 means the process did not exit by itself but was
// ended by a signal; run and finish both map it so. Both texts have already been through lineEnds,
// so one expected string serves the Windows and the Linux build.
struct Result {
  int status;
  std::string out, err;
};

// The program under test: this build's cutconv, or another build's run through a
// launcher (CUTCONV_LAUNCHER and CUTCONV_PROGRAM: the Windows build's cutconv.exe
// through Wine, whose programs see this machine's paths as they are).
bool throughLauncher() { return std::getenv("CUTCONV_LAUNCHER") != nullptr; }

// The command as separate argv words, for start, which uses no shell. With a launcher the first
// word is the launcher and the second the program it runs; without one there is a single word, the
// path built into the test.
std::vector<std::string> programWords() {
  if (!throughLauncher()) return {CUTCONV_PATH};
  // A std::string must not be built from a null pointer, so an unset CUTCONV_PROGRAM becomes an
  // empty word. The launcher's own variable needs no such check, since throughLauncher has just
  // found it set.
  const char* program = std::getenv("CUTCONV_PROGRAM");
  return {std::getenv("CUTCONV_LAUNCHER"), program != nullptr ? program : ""};
}

// The same, for a shell command line.
std::string program() {
  // The words are joined with single spaces and no quoting, so the launcher's and the program's
  // paths must hold no spaces or shell characters. start passes the same words one by one and has
  // no such need.
  std::string line;
  for (const std::string& word : programWords()) line += (line.empty() ? "" : " ") + word;
  return line;
}

// What the system calls a write past the file-size limit: Linux's EFBIG; Wine turns it
// into a general failure (real Windows says "No space left on device" for a full disk).
std::string tooLarge() { return throughLauncher() ? "Input/output error" : "File too large"; }

// A Windows program's text output ends its lines with CR LF; what it says is compared
// as the Linux build's.
std::string lineEnds(std::string text) {
  // Linux output is compared byte for byte, so a stray carriage return printed by that build would
  // still fail a test.
  if (!throughLauncher()) return text;
  // Erasing the carriage return leaves the position on the line feed, and the search goes on from
  // there. A carriage return with no line feed after it is kept: "a\r\nb\rc" becomes "a\nb\rc".
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

// The build folder whose install is tested.
std::string buildDir() {
  // The environment wins over the folder compiled into the test, so that another build's install
  // can be tested without building the tests again.
  const char* dir = std::getenv("CUTCONV_BUILD_DIR");
  return dir != nullptr ? dir : CUT_BUILD_DIR;
}

// The whole file as bytes, line ends untouched. A file that cannot be opened reads as an empty
// string, not as an error, so a test that expects text in it fails on the text and shows nothing
// where it should be.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own for each test, and two ways to run the tool in it. run goes through a shell
// and keeps the output in files there; start and finish fork directly and read pipes, for tests
// that need limits, signals or a child still at work. at turns a short name into a path in the
// folder, and listing shows what a run left there.
class Cutconv : public ::testing::Test {
 protected:
  // Made anew by SetUp and removed by TearDown. Tests may empty it or add to it freely, but a
  // listing compared with an earlier one must see the same files again, so helpers clean up what
  // they put here.
  fs::path dir;
  void SetUp() override {
    // The process id keeps test programs that run side by side apart, and the test's name keeps
    // tests of one process apart.
    dir = fs::temp_directory_path() /
          ("cutconv-test-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process that died before TearDown can leave a folder of the same name once its id is used
    // again. Old files in it would make an encode or decode without -f fail with "exists".
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Runs after a failed ASSERT and after a skip as well, so no test has to remove its files at its
  // end.
  void TearDown() override { fs::remove_all(dir); }

  // The name must be relative: joining an absolute path to a folder yields the absolute path
  // alone, outside the test's folder. The result is a plain string that goes unquoted into most
  // command lines, so names with spaces need quotes from the caller.
  std::string at(const std::string& name) const { return (dir / name).string(); }
  // Every quantised picture encoded by two tool command lines: the same bytes.
  void expectSameQuantising(const std::string& first, const std::string& second) const;

  // cutconv with argv, started directly (no shell), with an optional limit on the size
  // of any file it writes. SIGXFSZ is ignored, so that a write past the limit fails
  // with EFBIG as on a full disk instead of killing the program.
  // The child's output goes through pipes, which no file size limit applies to.
  struct Child {
    // The process to wait for, which is also the one a test sends signals to. It stays a zombie
    // until finish, or the test itself, waits for it.
    pid_t pid;
    // The read ends of the child's standard output and standard error, owned by whoever holds the
    // Child. finish reads both to the end and closes them; a test that does not call finish closes
    // them itself.
    int out, err;
  };
  // Returns as soon as the child is forked, not when it is done. A limit below zero means none,
  // while 0 is a real limit under which not one byte can be written to a file.
  Child start(const std::vector<std::string>& args, long fileSizeLimit = -1,
              long openFilesLimit = -1) const {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
      // The pipes take the places of standard output and standard error before anything else, so
      // whatever the program prints lands in them. Standard input is left as the test has it,
      // unlike in run, which gives /dev/null.
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      // An ignored signal stays ignored across execv, whereas a handler would be reset. That is
      // why it can be set here, before the program is loaded.
      signal(SIGXFSZ, SIG_IGN);
      if (fileSizeLimit >= 0) {
        // The soft and the hard limit are set to the same value, so the program cannot simply
        // raise the soft one again. The same holds for the limit on open files below.
        rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (openFilesLimit >= 0) {
        rlimit limit{static_cast<rlim_t>(openFilesLimit), static_cast<rlim_t>(openFilesLimit)};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      // argv will point into these strings, so they must live until execv and must not be added to
      // once the first pointer is taken: a reallocation would leave the pointers dangling. All
      // arguments are therefore appended before the loop.
      std::vector<std::string> words = programWords();
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : words) argv.push_back(a.data());
      argv.push_back(nullptr);
      // execv looks nothing up in PATH, so the launcher or program has to be given as a path. It
      // returns just when it failed.
      execv(argv[0], argv.data());
      // _exit and not exit: the child is a copy of the test program, and exit would run its exit
      // handlers and flush its copied output buffers a second time. 127 is the status a shell
      // gives for a command it cannot find.
      _exit(127);
    }
    // The parent's copies of the write ends have to go. While one of them is open, a read in drain
    // never sees the end of the pipe, and finish would wait forever after the child is gone.
    close(out[1]);
    close(err[1]);
    return Child{pid, out[0], err[0]};
  }
  // Reads until the writing side is closed everywhere, which for a child's pipe is normally its
  // end, then closes the descriptor. The caller must not use or close it again.
  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
  }
  // The pipes are read before the wait: a child that fills a pipe blocks until somebody reads, and
  // waiting first would then hold both. Standard error is read to its end before standard output,
  // so what a child prints on standard output meanwhile must fit in the pipe.
  Result finish(const Child& child) const {
    std::string err = drain(child.err), out = drain(child.out);
    int raw = 0;
    waitpid(child.pid, &raw, 0);
    return Result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, lineEnds(out), lineEnds(err)};
  }
  // start and finish in one, for runs that end on their own. The arguments reach the program as
  // they are, with no shell to split or expand them, and the captured output does not count
  // against the file size limit.
  Result runLimited(const std::vector<std::string>& args, long fileSizeLimit,
                    long openFilesLimit = -1) const {
    return finish(start(args, fileSizeLimit, openFilesLimit));
  }
  // Names in the test folder, sorted; leftovers of cutconv start with ".cutconv".
  std::vector<std::string> listing(const std::string& folder = "") const {
    // Folders are listed by name like files and are not entered. Names that start with a dot are
    // included, which the checks for leftover temporaries rely on.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir : dir / folder)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so the names are sorted to be comparable. The order
    // is by byte, capitals first: "pic.PAL" comes before "pic.png", and expected lists must be
    // written that way.
    std::sort(names.begin(), names.end());
    return names;
  }

  // args is shell text: quotes, redirections and substitutions in it take effect. Standard input
  // is /dev/null, so a command that reads it by mistake ends at once and does not hold the test.
  // While the command runs, its two output files lie in the test's folder.
  Result run(const std::string& args) const {
    std::string out = at(".stdout"), err = at(".stderr");
    std::string command = program() + " " + args + " >" + out + " 2>" + err + " </dev/null";
    int raw = std::system(command.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, lineEnds(slurp(out)), lineEnds(slurp(err))};
    // Removed before returning, so that a listing taken after a run shows what the tool left and
    // not what this helper did.
    fs::remove(out);
    fs::remove(err);
    return r;
  }
};

// Writes a PNG with libpng: rows already in the file's sample layout.
void writePng(const std::string& path, uint32_t width, uint32_t height, int colorType, int depth,
              const std::vector<Bytes>& rows, const Bytes& palette = {}, bool withTrns = false) {
  // The caller gives exactly height rows, each as long as width, colour type and depth call for:
  // libpng reads that many bytes from each pointer. Samples of 16 bits are given high byte first,
  // the order in the file.
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, depth, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  // Three bytes make one entry and an incomplete last triple is dropped: 768 bytes give 256
  // entries, 9 bytes give 3. With no palette the PLTE chunk is left out, as a grey picture must
  // not have one.
  for (size_t i = 0; i + 2 < palette.size(); i += 3)
    entries.push_back({palette[i], palette[i + 1], palette[i + 2]});
  if (!entries.empty()) png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  // One alpha value for a palette picture: entry 0 becomes fully clear, and entries without a
  // value of their own count as opaque. All of this has to be set before png_write_info, which
  // writes the chunks that precede the image data.
  png_byte alpha[1] = {0};
  if (withTrns) png_set_tRNS(png, info, alpha, 1, nullptr);
  png_write_info(png, info);
  for (const Bytes& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Packs 8-bit values into rows of depth-bit samples, most significant first.
std::vector<Bytes> packRows(const Bytes& values, uint32_t width, uint32_t height, int depth) {
  // Each row starts on a new byte, so its length is rounded up: 37 samples of 1 bit take (37 + 7)
  // / 8 = 5 bytes, of which the last 3 bits are padding and stay 0.
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row((width * depth + 7) / 8, 0);
    for (uint32_t x = 0; x < width; ++x) {
      // The shift puts a sample below those already in its byte. At depth 2, x = 5 starts at bit
      // 10: byte 1, and a shift of 8 - 2 - 2 = 4. Values must be below 2 to the power of depth, or
      // their upper bits would spill into the sample before.
      uint32_t bit = x * depth;
      row[bit / 8] |= static_cast<uint8_t>(values[y * width + x] << (8 - depth - bit % 8));
    }
    rows.push_back(row);
  }
  return rows;
}

// Reads with the tool's own PNG reader, linked into the test. A failed read is recorded and the
// test goes on with what the picture holds then, so the comparisons after it may fail as well.
cutconv::PngPicture readBack(const std::string& path) {
  cutconv::PngPicture picture;
  std::string error;
  EXPECT_TRUE(cutconv::readPng(path, picture, error)) << error;
  return picture;
}

// A round trip through encode and decode, where both the indices and the palette have to come back
// as they were. The same colours under other indices would look alike and still fail here.
TEST_F(Cutconv, PalettePngsOfEveryDepthKeepIndicesAndPalette) {
  for (int depth : {1, 2, 4, 8}) {
    // A width of 37 fills no whole number of bytes at depths 1, 2 and 4: the rows end with 3, 6
    // and 4 bits of padding. A reader that took the padding for pixels would shift all later rows.
    uint32_t width = 37, height = 11, colours = 1u << depth;
    Bytes values = test::noise(width * height, static_cast<uint32_t>(depth));
    // Noise covers 0 to 255, but an index must name an entry that exists, so it is brought below
    // the number of colours.
    for (auto& v : values) v = static_cast<uint8_t>(v % colours);
    Bytes palette = test::noise(3 * colours, 100 + static_cast<uint32_t>(depth));
    std::string name = "p" + std::to_string(depth);
    writePng(at(name + ".png"), width, height, PNG_COLOR_TYPE_PALETTE, depth,
             packRows(values, width, height, depth), palette);
    Result encoded = run("encode " + at(name + ".png"));
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_TRUE(fs::exists(at(name + ".cut")));
    // The palette file has one size whatever the number of colours: 2048 bytes for 2 entries as
    // for 256.
    EXPECT_EQ(fs::file_size(at(name + ".PAL")), 2048u);
    // With the source gone, decode may write this name without -f, and the picture read back below
    // can only be the one that decode made.
    fs::remove(at(name + ".png"));
    Result decoded = run("decode " + at(name + ".cut"));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "") << "it has its palette file";
    cutconv::PngPicture back = readBack(at(name + ".png"));
    EXPECT_EQ(back.pixels, values) << "depth " << depth;
    // The decoded palette may be longer than the one put in, so just the entries the source had
    // are compared: 6 bytes at depth 1, 768 at depth 8.
    EXPECT_EQ(Bytes(back.palette.begin(), back.palette.begin() + 3 * colours), palette)
        << "depth " << depth;
  }
}

// A grey value turns into the index of the same number, and the palette maps each index to its own
// grey. The 8-bit picture must come back exactly, the 16-bit one rounded.
TEST_F(Cutconv, GreyBecomesIndicesWithAGreyPalette) {
  uint32_t width = 20, height = 5;
  Bytes values = test::noise(width * height, 3), low = test::noise(width * height, 4);
  std::vector<Bytes> rows8, rows16;
  Bytes rounded;
  for (uint32_t y = 0; y < height; ++y) {
    rows8.emplace_back(values.begin() + y * width, values.begin() + (y + 1) * width);
    Bytes wide;
    for (uint32_t x = 0; x < width; ++x) {
      // The value is built from two noise bytes and written high byte first, as PNG stores 16-bit
      // samples. The low byte is noise too, so that rounding and plain cutting give different
      // results for some pixels.
      uint32_t v = values[y * width + x] << 8 | low[y * width + x];
      wide.insert(wide.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      // Scales 0 to 65535 onto 0 to 255 and rounds to the nearest. 255 gives (65025 + 32767) /
      // 65535 = 1, where dropping the low byte would give 0. The largest product, 65535 * 255,
      // still fits in 32 bits.
      rounded.push_back(static_cast<uint8_t>((v * 255 + 32767) / 65535));
    }
    rows16.push_back(wide);
  }
  writePng(at("g8.png"), width, height, PNG_COLOR_TYPE_GRAY, 8, rows8);
  writePng(at("g16.png"), width, height, PNG_COLOR_TYPE_GRAY, 16, rows16);
  ASSERT_EQ(run("encode " + at("g8.png") + " " + at("g16.png")).status, 0);
  for (const char* name : {"g8", "g16"}) {
    // -f, because the PNG that was encoded is still there and decode writes to the same name.
    ASSERT_EQ(run("decode -f " + at(std::string(name) + ".cut")).status, 0);
    cutconv::PngPicture back = readBack(at(std::string(name) + ".png"));
    EXPECT_EQ(back.pixels, std::string(name) == "g8" ? values : rounded)
        << name << ": 16 bits round to 8";
    EXPECT_EQ(back.palette[3 * 200], 200);
    EXPECT_EQ(back.palette[3 * 200 + 2], 200);
  }
}

// Joins the rows into one run of bytes, the form in which a decoded picture's colours are
// compared.
Bytes rgbRows(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Up to 256 different colours fit in a palette as they are, so nothing may be lost and no note
// about quantising may appear. With 200 to choose from, the limit is kept with room to spare.
TEST_F(Cutconv, TruecolourWithFewColoursGetsAnExactPalette) {
  uint32_t width = 30, height = 9;
  Bytes colours = test::noise(3 * 200, 9);
  Bytes choice = test::noise(width * height, 10);
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < width; ++x) {
      size_t c = choice[y * width + x] % 200;
      row.insert(row.end(), {colours[3 * c], colours[3 * c + 1], colours[3 * c + 2]});
    }
    rows.push_back(row);
  }
  writePng(at("rgb.png"), width, height, PNG_COLOR_TYPE_RGB, 8, rows);
  Result encoded = run("encode " + at("rgb.png"));
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  EXPECT_EQ(encoded.err.find("quantised"), std::string::npos);
  ASSERT_EQ(run("decode -o " + at("back.png") + " " + at("rgb.cut")).status, 0);
  cutconv::PngPicture back = readBack(at("back.png"));
  // The order of the palette is the encoder's own affair, so indices are turned back into colours
  // before comparing. What counts is that every pixel shows its exact colour.
  Bytes expanded;
  for (uint8_t index : back.pixels)
    expanded.insert(expanded.end(), back.palette.begin() + 3 * index,
                    back.palette.begin() + 3 * index + 3);
  EXPECT_EQ(expanded, rgbRows(rows));
}

// Smooth ramps with a wave in the third channel give far more than 256 colours, so the encoder has
// to choose. The test bounds how far the result is from the source on average and leaves the
// choice of colours open.
TEST_F(Cutconv, ManyColoursAreQuantisedCloseToTheOriginal) {
  uint32_t width = 96, height = 64;
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < width; ++x) {
      row.insert(row.end(),
                 {static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                  static_cast<uint8_t>(128 + 100 * std::sin((x + y) / 9.0))});
    }
    rows.push_back(row);
  }
  writePng(at("photo.png"), width, height, PNG_COLOR_TYPE_RGB, 8, rows);
  for (const char* mode : {"--dither", "--no-dither"}) {
    // -f is needed from the second round on, since both modes write photo.cut and back.png.
    Result encoded = run(std::string("encode -f ") + mode + " " + at("photo.png"));
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_NE(encoded.err.find("quantised to 256"), std::string::npos) << encoded.err;
    ASSERT_EQ(run("decode -f -o " + at("back.png") + " " + at("photo.cut")).status, 0);
    cutconv::PngPicture back = readBack(at("back.png"));
    Bytes original = rgbRows(rows);
    double error = 0;
    // Two bytes are widened to int before they are subtracted, so a difference below zero is right
    // and std::abs can take it.
    for (size_t i = 0; i < back.pixels.size(); ++i) {
      for (int c = 0; c < 3; ++c)
        error += std::abs(back.palette[3 * back.pixels[i] + c] - original[3 * i + c]);
    }
    // The sum runs over three channels a pixel and original.size() counts the same bytes, so this
    // is the mean distance per channel on the 0 to 255 scale. Dithering moves single pixels
    // further off, which the bound allows for.
    EXPECT_LT(error / original.size(), 8.0) << mode << ": mean error per channel";
  }
}

// The colour of each pixel of a decoded PNG, R, G, B.
Bytes colours(const cutconv::PngPicture& picture) {
  Bytes out;
  // Each index stands for three palette bytes from 3 * index on. Comparing by colour keeps a test
  // free of the order in which the encoder filled the palette.
  for (uint8_t index : picture.pixels) {
    out.insert(out.end(), picture.palette.begin() + 3 * index,
               picture.palette.begin() + 3 * index + 3);
  }
  return out;
}

// A pixel mixes with the background by its alpha. Over white, 200 at alpha 128 gives 200 * 128 /
// 255 + 255 * 127 / 255 = 227.4, stored as 227; over black it gives 100. A clear pixel becomes the
// background whatever colour it carried, and an opaque one stays.
TEST_F(Cutconv, TransparencyIsCompositedOverTheBackground) {
  // RGBA: clear, half and opaque; 16-bit RGBA; a palette whose entry 0 is clear.
  writePng(at("t.png"), 3, 1, PNG_COLOR_TYPE_RGBA, 8,
           {{1, 2, 3, 0, 200, 100, 0, 128, 4, 5, 6, 255}});
  writePng(at("w.png"), 1, 1, PNG_COLOR_TYPE_RGBA, 16,
           {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF}});
  writePng(at("p.png"), 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}}, {10, 20, 30, 40, 50, 60}, true);
  struct Case {
    const char* option;
    Bytes t;
    Bytes p;
  };
  // Each option ends with a space, because the file names follow it directly. The value is given
  // both as a word of its own and after an equals sign; in the second form the # stands inside a
  // word, where the shell does not take it for the start of a comment.
  for (Case c : {Case{"", {255, 255, 255, 227, 177, 127, 4, 5, 6}, {255, 255, 255, 40, 50, 60}},
                 Case{"--background black ", {0, 0, 0, 100, 50, 0, 4, 5, 6}, {0, 0, 0, 40, 50, 60}},
                 Case{"--background=#204060 ",
                      {32, 64, 96, 116, 82, 48, 4, 5, 6},
                      {32, 64, 96, 40, 50, 60}}}) {
    SCOPED_TRACE(c.option);
    // One run takes all three kinds, with -f since every case writes the same outputs again.
    Result r = run(std::string("encode -f ") + c.option + at("t.png") + " " + at("w.png") + " " +
                   at("p.png"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("transparency composited over"), std::string::npos) << r.err;
    for (const char* name : {"t", "w", "p"}) {
      ASSERT_EQ(run("decode -f -o " + at(std::string(name) + "-back.png") + " " +
                    at(std::string(name) + ".cut"))
                    .status,
                0);
    }
    EXPECT_EQ(colours(readBack(at("t-back.png"))), c.t);
    // Its alpha is full, so this picture has to come out the same for every background: 0x9ABC
    // over 257 is 154.1, which is 0x9A.
    EXPECT_EQ(colours(readBack(at("w-back.png"))), (Bytes{0x12, 0x56, 0x9A}))
        << "opaque 16-bit, rounded";
    EXPECT_EQ(colours(readBack(at("p-back.png"))), c.p);
  }
  EXPECT_EQ(run("-q encode -f " + at("t.png")).err, "") << "-q keeps notes quiet";
  // A colour that cannot be understood is an error in the command line, status 2, and not a failed
  // file, status 1.
  EXPECT_EQ(run("encode -f --background pink " + at("t.png")).status, 2);
}

// The single row is the packet 0x02, two values as they stand, then 7 and 9, then the 0 that ends
// a row. The missing palette is worth a note but no failure: with the grey default, entry 9 is
// grey 9.
TEST_F(Cutconv, ACutWithoutAPaletteFileDecodesWithTheDefaultAndSaysSo) {
  test::writeFile(at("bare.cut"), test::cutFile(2, 1, {{0x02, 7, 9, 0x00}}));
  Result r = run("decode " + at("bare.cut"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("no palette file"), std::string::npos) << r.err;
  cutconv::PngPicture back = readBack(at("bare.png"));
  EXPECT_EQ(back.pixels, (Bytes{7, 9}));
  EXPECT_EQ(back.palette[3 * 9], 9);
}

// A run of failures in one folder, each with its message and its status. After every failed
// conversion the output must be absent, or still the old file, so a failure cannot be taken for a
// result.
TEST_F(Cutconv, BadInputsAreReportedAndTouchNothingElse) {
  test::writeFile(at("fake.png"), Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
  Result notPng = run("encode " + at("fake.png"));
  EXPECT_EQ(notPng.status, 1);
  EXPECT_NE(notPng.err.find("fake.png: not a PNG file"), std::string::npos) << notPng.err;
  EXPECT_FALSE(fs::exists(at("fake.cut")));

  // Two rows of three equal pixels. In a packet byte the high bit marks a run, so 0x83 repeats the
  // value after it three times. Rows are counted from 0 in the messages, which makes the second
  // one "row 1 of 2".
  Bytes good = test::cutFile(3, 2, {{0x83, 1, 0}, {0x83, 2, 0}});
  test::writeFile(at("cut.cut"), Bytes(good.begin(), good.end() - 4));  // inside a length word
  Result truncated = run("decode " + at("cut.cut"));
  EXPECT_EQ(truncated.status, 1);
  EXPECT_NE(truncated.err.find(
                "cut.cut: damaged: ends in row 1 of 2 (--salvage keeps the rows before it)"),
            std::string::npos)
      << truncated.err;
  EXPECT_FALSE(fs::exists(at("cut.png")));
  Result info = run("info " + at("cut.cut"));
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.err.find("cut.cut: damaged: ends in row 1 of 2"), std::string::npos) << info.err;
  // One byte less leaves the row's length word whole and its packed data one byte short, another
  // place for the reader to notice the end than the cut above.
  test::writeFile(at("rows.cut"), Bytes(good.begin(), good.end() - 1));  // inside the packed data
  Result rows = run("decode " + at("rows.cut"));
  EXPECT_EQ(rows.status, 1);
  EXPECT_NE(rows.err.find("rows.cut: damaged: ends in row 1 of 2"), std::string::npos) << rows.err;
  EXPECT_FALSE(fs::exists(at("rows.png")));

  Result missing = run("info " + at("missing.cut"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing.cut: cannot open"), std::string::npos) << missing.err;

  test::writeFile(at("ok.cut"), good);
  Result noFolder = run("decode -o " + at("nowhere/out.png") + " " + at("ok.cut"));
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_NE(noFolder.err.find("does not exist"), std::string::npos) << noFolder.err;
  // With several inputs -o has to be a folder that exists. That is a mistake in the command line,
  // status 2, while the same missing folder for a single output is a failure of that file, status
  // 1.
  Result noFolderMany =
      run("decode -o " + at("nowhere") + " " + at("ok.cut") + " " + at("cut.cut"));
  EXPECT_EQ(noFolderMany.status, 2);

  // The input is good here, so what stops decode is the file already at the output's name, and
  // that file must keep its bytes.
  test::writeFile(at("ok.png"), Bytes{'o', 'l', 'd'});
  Result exists = run("decode " + at("ok.cut"));
  EXPECT_EQ(exists.status, 1);
  EXPECT_NE(exists.err.find("exists (use --force"), std::string::npos) << exists.err;
  EXPECT_EQ(test::readFile(at("ok.png")), (Bytes{'o', 'l', 'd'}));
}

// The old files are larger than the new ones on purpose. Writing over their start without
// replacing them would leave a tail of 0xEE bytes, which the exact comparison and the size check
// would show.
TEST_F(Cutconv, ForceReplacesTheOldFileWhole) {
  writePng(at("small.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{5}});
  test::writeFile(at("small.cut"), Bytes(5000, 0xEE));
  test::writeFile(at("small.PAL"), Bytes(3000, 0xEE));
  EXPECT_EQ(run("encode " + at("small.png")).status, 1) << "not without --force";
  EXPECT_EQ(test::readFile(at("small.cut")).size(), 5000u);
  ASSERT_EQ(run("encode --force " + at("small.png")).status, 0);
  EXPECT_EQ(test::readFile(at("small.cut")), test::cutFile(1, 1, {{0x01, 5, 0x00}}));
  EXPECT_EQ(test::readFile(at("small.PAL")).size(), 2048u);
}

// The bad file stands between two good ones, so both going on after a failure and keeping earlier
// work are tested. The status is 1 as soon as one file failed, however many were converted.
TEST_F(Cutconv, OneFailureDoesNotStopTheOthers) {
  writePng(at("a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  writePng(at("c.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{3}});
  test::writeFile(at("b.png"), Bytes{1, 2, 3});
  fs::create_directories(at("out"));
  Result r =
      run("encode -o " + at("out") + " " + at("a.png") + " " + at("b.png") + " " + at("c.png"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::exists(at("out/a.cut")));
  EXPECT_FALSE(fs::exists(at("out/b.cut")));
  EXPECT_TRUE(fs::exists(at("out/c.cut")));
  EXPECT_EQ(r.err.find("[1/3]"), std::string::npos)
      << "no progress lines when stderr is no terminal";
  // With --json every file gives one line, so counting line feeds counts files. The local name
  // hides the fixture's listing for the rest of this test.
  Result listing = run("info --json " + at("out/a.cut") + " " + at("out/c.cut"));
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'), 2);
  EXPECT_NE(listing.out.find("\"width\": 1, \"height\": 1, \"bitsPerPixel\": 8"), std::string::npos)
      << listing.out;
}

// The limits of the format's 16-bit fields from both sides. 65536 pixels are one too many for the
// width itself. 65535 are allowed, but noise does not pack, and the packet bytes that come on top
// push the row's packed length past 65535.
TEST_F(Cutconv, ImagesTooLargeForCutAreRefused) {
  std::vector<Bytes> rows = {Bytes(65536, 0)};
  writePng(at("wide.png"), 65536, 1, PNG_COLOR_TYPE_GRAY, 8, rows);
  Result r = run("encode " + at("wide.png"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too large for CUT"), std::string::npos) << r.err;
  // As wide as CUT allows, but noise: its packed row overflows the row's length word.
  writePng(at("noisy.png"), 65535, 1, PNG_COLOR_TYPE_GRAY, 8, {test::noise(65535, 8)});
  Result noisy = run("encode " + at("noisy.png"));
  EXPECT_EQ(noisy.status, 1);
  EXPECT_NE(noisy.err.find("noisy.png: a row is too noisy to pack"), std::string::npos)
      << noisy.err;
  EXPECT_FALSE(fs::exists(at("noisy.cut")));
}

// Status 0 for help and version, 2 for a command line that makes no sense. None of the files named
// here is created, so a 2 also shows that the command line is judged before an input is opened,
// which would give 1.
TEST_F(Cutconv, HelpVersionAndUsageErrors) {
  Result help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"info", "decode", "encode", "--output", "--force", "--quiet", "--json",
                           "--dither", "--no-dither", "--version", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(run("--version").status, 0);
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("frobnicate x").status, 2);
  EXPECT_EQ(run("info").status, 2);
  EXPECT_EQ(run("decode --bogus x.cut").status, 2);
  EXPECT_EQ(run("decode --json x.cut").status, 2);
}

// Indices with the look of a picture: runs of a few pixels, so rows pack to a few
// hundred bytes each.
std::vector<Bytes> pictureRows(uint32_t width, uint32_t height) {
  // The noise has a fixed seed, so pictures of one size have the same indices in every test and
  // differ at most in the palette they are given.
  Bytes noise = test::noise(static_cast<size_t>(width) * height, 41);
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row(width);
    // The first pixel of every group of four takes a noise value and the other three copy it: at x
    // = 6 the source is row[6 - 2] = row[4], filled already because x only grows. The last group
    // may be shorter.
    for (uint32_t x = 0; x < width; ++x)
      row[x] = x % 4 == 0 ? noise[y * width + x] : row[x - x % 4];
    rows.push_back(row);
  }
  return rows;
}

// A file size limit stands in for a full disk. Whatever the point at which writing fails, the old
// files must keep their bytes, the message must name the output asked for and not a temporary, and
// the folder must look as before.
TEST_F(Cutconv, AFullDiskLeavesTheOldOutputsAndNoLeftovers) {
  writePng(at("pic.png"), 300, 80, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(300, 80),
           test::noise(768, 5));
  ASSERT_EQ(run("encode -o " + at("good.cut") + " " + at("pic.png")).status, 0);
  ASSERT_EQ(run("decode -o " + at("good.png") + " " + at("good.cut")).status, 0);
  // Both sizes come from complete runs of the same picture, so the limits below can be set to half
  // a file or to one byte short of it and still hold when the packing changes.
  const long cutSize = static_cast<long>(fs::file_size(at("good.cut")));
  const long pngSize = static_cast<long>(fs::file_size(at("good.png")));
  // The palette file is 2048 bytes. With more than 4096 bytes of image, half of it is still above
  // 2048, so in that case the palette fits and the failure falls on the image.
  ASSERT_GT(cutSize, 4096) << "large enough to fail after the palette fits";
  const Bytes old{'o', 'l', 'd'};
  test::writeFile(at("pic.cut"), old);
  test::writeFile(at("pic.PAL"), old);
  test::writeFile(at("out.png"), old);
  // Taken after the old outputs are in place and before the first failing run. It can be compared
  // directly, since runLimited captures output through pipes and adds no file.
  const std::vector<std::string> before = listing();

  struct Case {
    const char* what;
    long limit;
    bool decode;
  };
  for (Case c :
       {Case{"encode, nothing fits", 0, false}, Case{"encode, 100 bytes", 100, false},
        Case{"encode, the palette fits, half the image", cutSize / 2, false},
        Case{"encode, one byte short", cutSize - 1, false}, Case{"decode, nothing fits", 0, true},
        Case{"decode, 100 bytes", 100, true}, Case{"decode, half", pngSize / 2, true},
        Case{"decode, one byte short", pngSize - 1, true}}) {
    SCOPED_TRACE(c.what);
    Result r = c.decode
                   ? runLimited({"decode", "--force", "-o", at("out.png"), at("good.cut")}, c.limit)
                   : runLimited({"encode", "--force", at("pic.png")}, c.limit);
    EXPECT_EQ(r.status, 1);
    std::string target = c.decode ? at("out.png") : at("pic.cut");
    // tooLarge gives the words for the build under test, as the same limit is reported differently
    // through Wine.
    EXPECT_NE(r.err.find("cutconv: " + target + ": " + tooLarge()), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(at("pic.cut")), old);
    EXPECT_EQ(test::readFile(at("pic.PAL")), old);
    EXPECT_EQ(test::readFile(at("out.png")), old);
    EXPECT_EQ(listing(), before) << "no temporary is left behind";
  }
}

// Sixteen pixels pack to well under 1000 bytes and the palette needs 2048, so here the palette is
// what fails. The image was fine and still must not appear: the two are written as a pair.
TEST_F(Cutconv, APaletteThatCannotBeWrittenFailsTheEncode) {
  // The image fits under the limit and its palette does not.
  writePng(at("pic.png"), 4, 4, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(4, 4), test::noise(768, 5));
  Result r = runLimited({"encode", at("pic.png")}, 1000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cutconv: " + at("pic.PAL") + ": " + tooLarge()), std::string::npos)
      << r.err;
  EXPECT_EQ(listing(), (std::vector<std::string>{"pic.png"}));
}

// Tried with and without an image in place. The old image has to be there again with its bytes,
// and where there was none, none may be left, for a new image without its palette would show wrong
// colours.
TEST_F(Cutconv, WhenThePaletteCannotReplaceItsTargetTheImageIsPutBack) {
  writePng(at("pic.png"), 4, 4, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(4, 4), test::noise(768, 5));
  // A folder where the palette goes: the image's rename works, the palette's cannot.
  fs::create_directories(at("pic.PAL/inside"));
  for (bool hadImage : {true, false}) {
    SCOPED_TRACE(hadImage ? "an old image" : "no old image");
    if (hadImage) test::writeFile(at("pic.cut"), Bytes{'o', 'l', 'd'});
    Result r = run("encode --force " + at("pic.png"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cutconv: " + at("pic.PAL") + ": "), std::string::npos) << r.err;
    // Once its bytes are checked the old image is removed, so that one expected listing serves
    // both rounds and the second starts with no image.
    if (hadImage) {
      EXPECT_EQ(test::readFile(at("pic.cut")), (Bytes{'o', 'l', 'd'}));
      fs::remove(at("pic.cut"));
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"pic.PAL", "pic.png"}));
  }
}

// Interrupts an encode while its temporaries exist and expects an empty folder afterwards. The
// steps depend on each other: start the child, wait until a temporary shows, send the signal,
// collect the child, and only then let go of the pipe.
TEST_F(Cutconv, ASignalRemovesTheWorkInProgress) {
  // Wine can open no FIFO as a file: there the input is a picture large enough to be
  // caught mid-save, and only SIGINT reaches the Windows program, as Ctrl+C (Wine ends
  // it outright on SIGTERM and SIGHUP, which Windows does not have).
  const bool fifo = !throughLauncher();
  const uint32_t width = fifo ? 600 : 6000, height = fifo ? 400 : 3000;
  writePng(at("src.png"), width, height, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(width, height),
           test::noise(768, 5));
  const Bytes png = test::readFile(at("src.png"));
  // Its bytes are in memory now. The picture must not lie in the folder, since each round ends by
  // expecting it empty.
  fs::remove(at("src.png"));
  std::vector<int> signals{SIGINT};
  if (fifo) signals.insert(signals.end(), {SIGTERM, SIGHUP});
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    int writer = -1;
    if (fifo) {
      // Made anew in every round, because the end of the round removes it.
      ASSERT_EQ(mkfifo(at("in.png").c_str(), 0600), 0);
    } else {
      test::writeFile(at("in.png"), png);
    }
    // With the pipe the child blocks while opening its input until the test opens the other end.
    // The open for writing below waits in the same way, so the two meet there.
    Child child = start({"encode", "-o", at("out.cut"), at("in.png")});
    if (fifo) {
      // Half the picture, then the writer waits: cutconv is mid-save, its outputs open.
      writer = open(at("in.png").c_str(), O_WRONLY);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, png.data(), png.size() / 2), static_cast<ssize_t>(png.size() / 2));
    }
    // A temporary is known by its name alone. rfind with position 0 can match at the start of the
    // name and nowhere else, which makes it a test for a prefix.
    auto inProgress = [&] {
      for (const std::string& name : listing()) {
        if (name.rfind(".cutconv", 0) == 0) return true;
      }
      return false;
    };
    // Polls once a millisecond, at most 5000 times, so a child that makes no temporary fails the
    // check after some seconds and does not hold the suite. The signal must not be sent earlier:
    // there would be nothing to clean up yet.
    for (int i = 0; i < 5000 && !inProgress(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(inProgress());
    kill(child.pid, sig);
    Result r = finish(child);
    // Closed after the child has ended. Closing it sooner would give the child the end of its
    // input, and it could stop over a damaged picture before the signal had its effect.
    if (writer >= 0) close(writer);
    // The child must exit by its own hand with 128 plus the signal's number, 130 for SIGINT. Had
    // the signal killed it outright, a directly started child would be reported as -1.
    EXPECT_EQ(r.status, 128 + sig);
    fs::remove(at("in.png"));
    EXPECT_EQ(listing(), std::vector<std::string>{}) << "no output, no temporary";
  }
}

// A PNG whose header promises 65535 × 65535 and whose data stops at byte 100.
Bytes hugeHeaderPng(int colorType) {
  // PNG stores its numbers with the high byte first, whatever the machine does, so the bytes are
  // taken from the top down.
  auto be32 = [](Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Adds a chunk with a correct CRC over type and data. The header must be believed, so that what
  // fails the picture is its missing data and not a checksum.
  auto chunk = [&](const char* type, const Bytes& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    be32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  // Width and height are 00 00 FF FF each, 65535, followed by a depth of 8 and the colour type.
  // For a palette picture a PLTE has to come next, or the reader would refuse it for lacking one.
  chunk("IHDR", {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, static_cast<uint8_t>(colorType), 0, 0, 0});
  if (colorType == PNG_COLOR_TYPE_PALETTE) chunk("PLTE", {0, 0, 0, 255, 255, 255});
  // Deflate shrinks at best by about 1030 to 1, so these zeros still pack to more than 380 bytes,
  // and the cut at 100 is sure to fall inside the image data. For RGB the signature, header and
  // chunk start take 8 + 25 + 8 = 41 bytes, which leaves 59 of the stream.
  Bytes zeros(400000, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
  Bytes packed(packedSize);
  compress(packed.data(), &packedSize, zeros.data(), static_cast<uLong>(zeros.size()));
  packed.resize(packedSize);
  chunk("IDAT", packed);
  out.resize(100);
  return out;
}

// The header asks for 65535 * 65535 pixels, about 4.3 GB of indices or 12.9 GB of RGB, from a file
// of 100 bytes. The tool has to find the data short and say so, and then convert the good picture
// that comes last in the batch.
TEST_F(Cutconv, AHeaderThatClaimsTooMuchIsDamageNotAnAllocation) {
  test::writeFile(at("huge-palette.png"), hugeHeaderPng(PNG_COLOR_TYPE_PALETTE));
  test::writeFile(at("huge-rgb.png"), hugeHeaderPng(PNG_COLOR_TYPE_RGB));
  writePng(at("good.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{1, 2}});
  fs::create_directories(at("out"));
  Result r = run("encode -o " + at("out") + " " + at("huge-palette.png") + " " +
                 at("huge-rgb.png") + " " + at("good.png"));
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"huge-palette.png", "huge-rgb.png"}) {
    EXPECT_NE(r.err.find(at(name) + ": damaged PNG (image data ends early)\n"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"good.PAL", "good.cut"}))
      << "the batch went on";
}

// A CUT of three rows and the palette file the writer would make for its colours.
struct SmallCut {
  // The rows decode to 1 2 3, 2 2 2 and 3 2 1: a literal packet, a run and another literal, each
  // row closed by a 0. Both kinds of packet are thus met in one tiny file.
  Bytes cut = test::cutFile(3, 3, {{0x03, 1, 2, 3, 0}, {0x83, 2, 0}, {0x03, 3, 2, 1, 0}});
  // The three channels are kept as members so that a test can look up the colour an entry should
  // have. They have to be declared before pal, which is built from them, because members are
  // initialised in the order of their declaration.
  Bytes red = test::noise(256, 11), green = test::noise(256, 12), blue = test::noise(256, 13);
  Bytes pal = test::paletteFile(red, green, blue);
};

// For each state a palette file can be in, the message and the colours must agree: either the
// file's own colours are used, or the grey default is used and a warning says why. In all of them
// decode still succeeds, as the user did not name the palette.
TEST_F(Cutconv, PaletteStatesAreToldNotGuessed) {
  SmallCut small;
  Bytes sixteen = small.pal;
  sixteen[12] = 15;  // a header that promises 16 entries, all there
  // The size that goes with 16 entries: 40 bytes of header and 6 bytes an entry, 136 in all. It is
  // shorter than the usual file and yet complete, so it must raise no warning about being short.
  sixteen.resize(40 + 16 * 6);
  Bytes shortPal = small.pal;
  shortPal.resize(1000);
  Bytes damaged = small.pal;
  damaged[6] = 9;
  // One state of the palette file and what decode makes of it. An empty message is a claim of its
  // own: standard error must then be empty, not merely free of some text.
  struct Case {
    const char* what;
    const char* palName;  // written beside x.cut; "" for none
    Bytes bytes;
    bool folder;          // the palette's name is a folder: it cannot be read
    const char* message;  // expected on stderr; "" for nothing
    bool colours;         // the palette's own colours are used
  };
  for (const Case& c : std::vector<Case>{
           {"ok", "x.PAL", small.pal, false, "", true},
           {"lower case", "x.pal", small.pal, false, "", true},
           {"mixed case", "x.Pal", small.pal, false, "", true},
           {"complete with 16 entries", "x.PAL", sixteen, false, "", true},
           {"short", "x.PAL", shortPal, false,
            "x.PAL: warning: short (1000 of 2048 bytes); the colours it lacks are black", true},
           {"damaged", "x.PAL", damaged, false,
            "x.PAL: warning: damaged (bad header); using the grey palette", false},
           {"unreadable",
            "x.PAL",
            {},
            true,
            "x.PAL: warning: unreadable (Is a directory); using the grey palette",
            false},
           {"missing",
            "",
            {},
            false,
            "x.cut: no palette file beside it; decoded with the default grey palette",
            false}}) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty folder. Otherwise the palette of the case before would still
    // be beside the image, and the old x.png would stop a decode without -f.
    fs::remove_all(dir);
    fs::create_directories(dir);
    test::writeFile(at("x.cut"), small.cut);
    if (c.folder) {
      fs::create_directories(at(c.palName));
    } else if (c.palName[0] != '\0') {
      test::writeFile(at(c.palName), c.bytes);
    }
    Result r = run("decode " + at("x.cut"));
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.message[0] == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    cutconv::PngPicture back = readBack(at("x.png"));
    // Entry 5 tells the palettes apart: the grey default has 5 in every channel, the file's
    // palette has its noise values. Red and blue are both looked at, so swapped channels would
    // show.
    EXPECT_EQ(back.palette[3 * 5], c.colours ? small.red[5] : 5);
    EXPECT_EQ(back.palette[3 * 5 + 2], c.colours ? small.blue[5] : 5);
    if (std::string(c.what) == "short") {
      EXPECT_EQ(back.palette[3 * 200], 0) << "entries past the end are black";
    }
    Result info = run("info " + at("x.cut"));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find(", file " + std::to_string(small.cut.size()) + " bytes, "),
              std::string::npos)
        << info.out;
  }
  // Several spellings: the exact one, and the choice is told. (A Windows folder cannot
  // hold both; Wine, on a Linux folder, finds either under both names.)
  if (!throughLauncher()) {
    test::writeFile(at("x.PAL"), small.pal);
    test::writeFile(at("x.pal"), damaged);
    Result both = run("decode -f " + at("x.cut"));
    EXPECT_EQ(both.status, 0);
    EXPECT_NE(both.err.find("palette " + at("x.PAL") + " chosen over " + at("x.pal")),
              std::string::npos)
        << both.err;
  }
  // --palette names one anywhere.
  fs::create_directories(at("elsewhere"));
  test::writeFile(at("elsewhere/colours"), small.pal);
  // What stays beside the image now is the damaged x.pal. Silence on standard error then shows
  // that a palette given by --palette is used in place of the one beside the image, without even a
  // warning about the latter.
  fs::remove(at("x.PAL"));
  Result named = run("decode -f --palette " + at("elsewhere/colours") + " " + at("x.cut"));
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(readBack(at("x.png")).palette[3 * 5], small.red[5]);
}

// Standard input and output in place of files must give the same bytes. What has no meaning
// through a pipe is refused as a usage error: a PNG with no name to go by, and an encode to
// standard output, which has two files to write.
TEST_F(Cutconv, PipesGiveWhatFilesGive) {
  SmallCut small;
  test::writeFile(at("x.cut"), small.cut);
  test::writeFile(at("x.PAL"), small.pal);
  ASSERT_EQ(run("decode " + at("x.cut")).status, 0);
  std::string viaPipe = at("piped.png");
  // Called directly, since run adds redirections of its own for all three streams. The palette is
  // named because there is no folder to look in when the image comes through a pipe.
  int status = std::system(
      (program() + " decode --palette " + at("x.PAL") + " - -o - <" + at("x.cut") + " >" + viaPipe)
          .c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::readFile(viaPipe), test::readFile(at("x.png")));
  std::string line = run("info --json " + at("x.cut")).out;
  int infoStatus =
      std::system((program() + " info - <" + at("x.cut") + " >" + at("info.txt")).c_str());
  EXPECT_EQ(infoStatus, 0);
  EXPECT_NE(slurp(at("info.txt")).find("(standard input): 3 x 3"), std::string::npos)
      << slurp(at("info.txt"));
  EXPECT_EQ(run("decode -").status, 2) << "standard input has no name to put a PNG beside";
  Result encode = run("encode -o - " + at("x.png"));
  EXPECT_EQ(encode.status, 2);
  EXPECT_NE(encode.err.find("needs its .PAL file beside it"), std::string::npos) << encode.err;
}

// The output must stay valid JSON in UTF-8 even when a file name is not. Two of the three inputs
// fail, one damaged and one absent; each still gets its line, with an error in it, and the status
// is 1.
TEST_F(Cutconv, InfoJsonIsValidForAnyNameAndFailures) {
  SmallCut small;
  // A Latin-1 name, not valid UTF-8; Windows' names are Unicode, so there it is UTF-8.
  std::string latin1 = at(throughLauncher() ? "caf\xc3\xa9.cut" : "caf\xe9.cut");
  test::writeFile(latin1, small.cut);
  test::writeFile(at("bad.cut"), Bytes{1, 2, 3});
  Result r = run("info --json '" + latin1 + "' " + at("bad.cut") + " " + at("missing.cut"));
  EXPECT_EQ(r.status, 1);
  // Python reads the lines from a file, so they need no quoting for the shell. The script itself
  // stands in single quotes and therefore uses double quotes inside; a failed assert ends it with
  // a status other than 0.
  test::writeFile(at("lines.json"), Bytes(r.out.begin(), r.out.end()));
  // A real parser: every line is one JSON object, in input order.
  std::string check =
      "python3 -c 'import json,sys; rows=[json.loads(l) for l in open(sys.argv[1], "
      "encoding=\"utf-8\")];"
      " assert len(rows) == 3, rows;"
      " assert rows[0][\"file\"].endswith(\"caf\\u00e9.cut\") and rows[0][\"width\"] == 3, rows[0];"
      " assert rows[0][\"palette\"][\"file\"] is None and rows[0][\"palette\"][\"state\"] =="
      " \"missing\" and rows[0][\"size\"] == " +
      std::to_string(small.cut.size()) +
      ", rows[0];"
      " assert \"error\" in rows[1] and \"error\" in rows[2], rows' " +
      at("lines.json");
  EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
}

// Both refusals have to come before anything is written. The first is about two inputs that lead
// to one output, the second about an output that is really the input.
TEST_F(Cutconv, CollidingOutputsAndInputsAsOutputsWriteNothing) {
  writePng(at("a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  fs::create_directories(at("sub"));
  writePng(at("sub/a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{2}});
  fs::create_directories(at("out"));
  // a.png and sub/a.png would both become out/a.cut. Not even the first is converted, since it
  // would not be clear which of them the file in the folder came from.
  Result collide = run("encode -o " + at("out") + " " + at("a.png") + " " + at("sub/a.png"));
  EXPECT_EQ(collide.status, 1);
  EXPECT_NE(collide.err.find("would both write"), std::string::npos) << collide.err;
  EXPECT_TRUE(fs::is_empty(at("out")));
  // An output that is the input under another name: a link to it.
  fs::create_symlink(at("a.png"), at("link.cut"));
  // With -f the mere existence of the output is no obstacle, so what stops this run is the check
  // that the link leads back to the picture being read.
  Result self = run("encode -f -o " + at("link.cut") + " " + at("a.png"));
  EXPECT_EQ(self.status, 1);
  EXPECT_NE(self.err.find("would be replaced"), std::string::npos) << self.err;
  EXPECT_EQ(readBack(at("a.png")).pixels, (Bytes{1}));
}

TEST_F(Cutconv, ForceKeepsModeAndWritesThroughLinks) {
  writePng(at("a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  test::writeFile(at("a.cut"), Bytes{'o', 'l', 'd'});
  // Mode 0640, which differs from the 0644 a new file gets under the common umask of 022. A
  // replacement that came with a new file's mode would be noticed.
  fs::permissions(at("a.cut"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Run before the skip, so that the Windows build is at least shown to replace the file with both
  // short options in one word.
  ASSERT_EQ(run("encode -qf " + at("a.png")).status, 0);
  // Windows has no permission bits, and Wine shows a Unix link as the file it names.
  if (throughLauncher()) GTEST_SKIP() << "POSIX modes and symbolic links";
  EXPECT_EQ(fs::status(at("a.cut")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(at("real"));
  test::writeFile(at("real/target.png"), Bytes{'o', 'l', 'd'});
  fs::create_symlink(at("real/target.png"), at("link.png"));
  ASSERT_EQ(run("decode -f -o" + at("link.png") + " " + at("a.cut")).status, 0) << "-oFILE";
  EXPECT_TRUE(fs::is_symlink(at("link.png")));
  EXPECT_EQ(readBack(at("real/target.png")).pixels, (Bytes{1}));
}

// Rows are counted from 0. Each row here takes 5 bytes, a length word of 2 and 3 of packets, so
// dropping 7 bytes removes row 3 and breaks row 2. Rows 0 and 1 survive, and the lost ones are
// filled with index 0 so that the picture keeps its height.
TEST_F(Cutconv, SalvageKeepsTheRowsBeforeTheDamage) {
  Bytes good = test::cutFile(2, 4, {{0x82, 1, 0}, {0x82, 2, 0}, {0x82, 3, 0}, {0x82, 4, 0}});
  Bytes cut(good.begin(), good.end() - 7);  // the last row and a half are gone
  test::writeFile(at("x.cut"), cut);
  Result plain = run("decode " + at("x.cut"));
  EXPECT_EQ(plain.status, 1);
  EXPECT_FALSE(fs::exists(at("x.png")));
  Result salvage = run("decode --salvage " + at("x.cut"));
  EXPECT_EQ(salvage.status, 0) << salvage.err;
  EXPECT_NE(salvage.err.find(
                "x.cut: warning: rows 2 to 3 of 4 lost (damaged from row 2); salvaged the rest"),
            std::string::npos)
      << salvage.err;
  EXPECT_EQ(readBack(at("x.png")).pixels, (Bytes{1, 1, 2, 2, 0, 0, 0, 0}));
  // Bytes that are no CUT file at all, whatever their first words say, are not salvaged.
  test::writeFile(at("junk.cut"), Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'});
  Result junk = run("decode --salvage " + at("junk.cut"));
  EXPECT_EQ(junk.status, 1) << junk.err;
  EXPECT_FALSE(fs::exists(at("junk.png")));
}

// Work done side by side must not show in the result: the files have the same bytes, and the
// messages the same text in the same order, as with one job. A broken picture amid the good ones
// gives the messages something to order.
TEST_F(Cutconv, ManyJobsGiveTheBytesOfOne) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    std::string name = "p" + std::to_string(i);
    // All twelve share their indices and differ in the palette, whose seed is i. Outputs mixed up
    // between two jobs would therefore show in the .PAL files.
    writePng(at(name + ".png"), 64, 16, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(64, 16),
             test::noise(768, i));
    names.push_back(at(name + ".png"));
  }
  test::writeFile(at("broken.png"), Bytes{1, 2, 3});
  // Sixth of thirteen, so that with eight jobs its failure falls while others are at work.
  names.insert(names.begin() + 5, at("broken.png"));
  std::string all;
  for (const std::string& n : names) all += " " + n;
  fs::create_directories(at("one"));
  fs::create_directories(at("many"));
  Result one = run("encode -j 1 -o " + at("one") + all);
  Result many = run("encode -j8 -o " + at("many") + all);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(many.status, 1);
  EXPECT_NE(many.err.find("cutconv: 1 of 13 files failed"), std::string::npos) << many.err;
  // The two runs differ in their output folder, which would show in any message that names an
  // output. Taking it out leaves texts that can be compared whole. The local name at hides the
  // fixture's method inside this loop.
  auto withoutFolder = [&](std::string text, const std::string& folder) {
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder))
      text.erase(at, folder.size());
    return text;
  };
  EXPECT_EQ(withoutFolder(many.err, at("many")), withoutFolder(one.err, at("one")))
      << "the same messages, in order";
  for (int i = 0; i < 12; ++i) {
    std::string name = "p" + std::to_string(i);
    EXPECT_EQ(test::readFile(at("many/" + name + ".cut")),
              test::readFile(at("one/" + name + ".cut")))
        << name;
    EXPECT_EQ(test::readFile(at("many/" + name + ".PAL")),
              test::readFile(at("one/" + name + ".PAL")))
        << name;
  }
}

// Each folder's name stays under the 255 bytes a single name may have, while the path as a whole
// goes past 300, beyond the classic limit of 260 for Windows paths. Looking for the palette beside
// the image must work at that length too, here with its ending in lower case.
TEST_F(Cutconv, LongPathsAndFoldersAsInputs) {
  SmallCut small;
  std::string deep =
      at(std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(100, 'f'));
  fs::create_directories(deep);
  std::string cut = deep + "/picture.cut";
  ASSERT_GT(cut.size(), 300u);
  test::writeFile(cut, small.cut);
  test::writeFile(deep + "/picture.pal", small.pal);
  Result r = run("decode " + cut);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readBack(deep + "/picture.png").palette[3 * 5], small.red[5])
      << "the palette beside it, found";
  // -f, because picture.cut is the file the PNG was decoded from.
  Result again = run("encode -f " + deep + "/picture.png");
  EXPECT_EQ(again.status, 0) << again.err;
  Result folder = run("info " + deep);
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find(": is a directory"), std::string::npos) << folder.err;
}

// What is installed has to run from where it was put, with no variable or library path from the
// build to help it. If it leaned on either, it would work in every other test and fail for a user.
TEST_F(Cutconv, TheInstallTreeRunsInAnEmptyEnvironment) {
  // In a folder whose name no ANSI code page of Windows holds: the program finds its
  // module all the same.
  std::string prefix = at("prefix-表示-Ελλάδα");
  std::string install = "cmake --install " + buildDir() + " --prefix " + prefix + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  SmallCut small;
  test::writeFile(at("x.cut"), small.cut);
  test::writeFile(at("x.PAL"), small.pal);
  // Nothing from the build's environment; Wine needs only its prefix, and a UTF-8
  // locale to read Linux's file names.
  std::string installed =
      throughLauncher()
          ? "LC_ALL=C.UTF-8 CUT_WINE_PREFIX=" + std::string(std::getenv("CUT_WINE_PREFIX")) + " " +
                programWords()[0] + " " + prefix + "/bin/cutconv.exe"
          : prefix + "/bin/cutconv";
  // env -i starts the command with an empty environment. Errors go to the same file as the output,
  // so that a failure to load a library shows in the test's message.
  std::string command =
      "env -i " + installed + " info " + at("x.cut") + " >" + at("out.txt") + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << slurp(at("out.txt"));
  EXPECT_NE(slurp(at("out.txt")).find("3 x 3, 8 bits per pixel"), std::string::npos)
      << slurp(at("out.txt"));
  EXPECT_TRUE(fs::exists(prefix + "/include/cutfilter.h"));
  // The Windows package also carries its libraries, the import libraries for two tool chains and
  // documents. It is done after that: the manual page below is looked for in the Linux install
  // only.
  if (throughLauncher()) {
    for (const char* file :
         {"bin/cutfilter.dll", "bin/imgkernel.dll", "lib/libcutfilter.dll.a", "lib/cutfilter.lib",
          "share/doc/cutfilter/README.md", "share/doc/cutfilter/host.c"}) {
      EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
    }
    return;
  }
  std::string page = slurp(prefix + "/share/man/man1/cutconv.1");
  for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH EXIT STATUS", ".SH EXAMPLES"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
}

TEST_F(Cutconv, ATerminalGetsAProgressLineInPlace) {
  // On a terminal Wine draws a console of its own, redrawing every character.
  if (throughLauncher()) GTEST_SKIP() << "Wine's console on a terminal";
  // Three inputs, as a progress line shows a count out of a total. The results themselves must
  // still be in the output along with it.
  SmallCut small;
  for (const char* name : {"a.cut", "b.cut", "c.cut"}) test::writeFile(at(name), small.cut);
  // script(1) gives cutconv a terminal for its output.
  std::string command = "script -qec '" + program() + " info " + at("a.cut") + " " + at("b.cut") +
                        " " + at("c.cut") + "' /dev/null >" + at("tty.txt");
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string seen = slurp(at("tty.txt"));
  // A carriage return goes back to the start of the line and the escape sequence clears it to its
  // end, so each count overwrites the last. In a pipe or a file these bytes would be noise, hence
  // the check without a terminal that follows.
  EXPECT_NE(seen.find("\r\033[K[1/3] "), std::string::npos) << seen;
  EXPECT_NE(seen.find("c.cut: 3 x 3"), std::string::npos) << seen;
  EXPECT_EQ(run("-q info " + at("a.cut") + " " + at("b.cut")).err, "")
      << "no progress when quiet or not a terminal";
}

}  // namespace

namespace {

// Greek and Japanese, which no one ANSI code page holds together (the second byte of 表
// in code page 932 is a backslash), and a character outside the Basic Multilingual
// Plane. Run in a code page 932 locale too.
TEST_F(Cutconv, NamesInAnyScriptWork) {
  // Fixed pixels and colours for all names: the name is the one thing that changes, so a failure
  // points at it.
  const std::vector<Bytes> rows = pictureRows(8, 4);
  Bytes pixels;
  for (const Bytes& row : rows) pixels.insert(pixels.end(), row.begin(), row.end());
  const Bytes colours = test::noise(768, 3);
  // The last name also holds a space, which is why the paths stand in single quotes in every
  // command of this loop.
  for (std::string stem : {"Ελλάδα", "表示", "画像 \xF0\x9F\x8E\xA8"}) {
    SCOPED_TRACE(stem);
    writePng(at(stem + ".png"), 8, 4, PNG_COLOR_TYPE_PALETTE, 8, rows, colours);
    Result encode = run("encode '" + at(stem + ".png") + "'");
    EXPECT_EQ(encode.status, 0) << encode.err;
    EXPECT_TRUE(fs::exists(at(stem + ".cut")));
    EXPECT_TRUE(fs::exists(at(stem + ".PAL"))) << "the palette beside the image, under its name";
    fs::remove(at(stem + ".png"));
    Result decode = run("decode '" + at(stem + ".cut") + "'");
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(decode.err, "") << "the palette was found";
    cutconv::PngPicture back = readBack(at(stem + ".png"));
    EXPECT_EQ(back.pixels, pixels);
    // The first two entries are enough to tell this palette from the grey default, whose entries
    // are 0 0 0 and 1 1 1.
    EXPECT_EQ(Bytes(back.palette.begin(), back.palette.begin() + 6),
              Bytes(colours.begin(), colours.begin() + 6));
    Result info = run("info '" + at(stem + ".cut") + "'");
    EXPECT_NE(info.out.find(at(stem + ".cut") + ": 8 x 4"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("palette " + at(stem + ".PAL")), std::string::npos) << info.out;
  }
}

// cutconv.exe against this build's own cutconv, run directly: the same inputs give the
// same .cut, .PAL and .png bytes, the quantised ones included.
TEST_F(Cutconv, TheWindowsBuildWritesTheLinuxBuildsBytes) {
  if (!throughLauncher()) GTEST_SKIP() << "compares a launched build with this one";
  // One picture for each way through the encoder: indices taken as they are, grey, a few exact
  // colours, and a smooth one with far too many that has to be quantised. The last depends on
  // arithmetic, where two compilers are most likely to part.
  const uint32_t w = 300, h = 200;
  std::vector<Bytes> smooth, few, grey;
  for (uint32_t y = 0; y < h; ++y) {
    Bytes rgb, three, g;
    for (uint32_t x = 0; x < w; ++x) {
      double wave = std::sin(x / 17.0 + y / 29.0);
      for (uint8_t v : {static_cast<uint8_t>(127 + 127 * wave), static_cast<uint8_t>(x * 255 / w),
                        static_cast<uint8_t>(y * 255 / h)}) {
        rgb.push_back(v);
      }
      // Blocks of 50 by 40 pixels in which one channel is 200 and the others 30, so there are
      // exactly three colours. At x = 60, y = 0 the sum is 1, and the block is green.
      for (uint32_t c = 0; c < 3; ++c)
        three.push_back(static_cast<uint8_t>((x / 50 + y / 40) % 3 == c ? 200 : 30));
      g.push_back(static_cast<uint8_t>((x + y) & 0xff));
    }
    smooth.push_back(rgb);
    few.push_back(three);
    grey.push_back(g);
  }
  writePng(at("palette.png"), w, h, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(w, h),
           test::noise(768, 7));
  writePng(at("grey.png"), w, h, PNG_COLOR_TYPE_GRAY, 8, grey);
  writePng(at("few.png"), w, h, PNG_COLOR_TYPE_RGB, 8, few);
  writePng(at("photo.png"), w, h, PNG_COLOR_TYPE_RGB, 8, smooth);
  fs::copy_file(std::string(CUT_SOURCE_DIR) + "/examples/sample.cut", at("sample.cut"));
  fs::copy_file(std::string(CUT_SOURCE_DIR) + "/examples/sample.PAL", at("sample.PAL"));
  // The same commands run twice, into two folders, with only the tool exchanged. The inputs are
  // shared and lie outside both folders.
  for (const char* side : {"win", "linux"}) {
    SCOPED_TRACE(side);
    const std::string tool = std::string(side) == "win" ? program() : std::string(CUTCONV_PATH);
    const std::string out = at(side);
    fs::create_directories(out);
    // The order matters in one place: the last command encodes the sample.png that an earlier one
    // has decoded into the same folder.
    for (const std::string& args :
         {"encode -o " + out + " " + at("palette.png") + " " + at("grey.png") + " " + at("few.png"),
          "encode -o " + out + "/dithered.cut " + at("photo.png"),
          "encode --no-dither -o " + out + "/plain.cut " + at("photo.png"),
          "decode -o " + out + "/sample.png " + at("sample.cut"),
          "decode --png-level 9 -o " + out + "/sample9.png " + at("sample.cut"),
          "encode -o " + out + "/again.cut " + out + "/sample.png"}) {
      EXPECT_EQ(std::system((tool + " -q " + args + " </dev/null").c_str()), 0) << args;
    }
  }
  std::vector<std::string> names = listing("win");
  EXPECT_EQ(names, listing("linux"));
  // Counted so that two equally incomplete folders cannot pass: three pictures with palettes make
  // 6 files, the dithered and the plain photo 4, the two decoded samples 2, and the sample encoded
  // again 2.
  EXPECT_EQ(names.size(), 14u);
  for (const std::string& name : names) {
    EXPECT_EQ(test::readFile(at("win/" + name)), test::readFile(at("linux/" + name))) << name;
  }
}

// Usage errors: an option the command does not use, an output named for the other
// format, and standard input without an output name.
TEST_F(Cutconv, UsageErrorsNameTheOptionAndTheCommand) {
  // The messages must name the option and the command, so that the user sees what to change. The
  // files in these lines are not created: the refusal comes from the command line alone.
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"encode --png-level 3 a.png", "--png-level does nothing for encode"},
           {"decode --background white a.cut", "--background does nothing for decode"},
           {"info --dither a.cut", "--dither does nothing for info"},
           {"decode --no-dither a.cut", "--no-dither does nothing for decode"},
           {"encode --json a.png", "--json does nothing for encode"},
           {"info --salvage a.cut", "--salvage does nothing for info"},
           {"encode --palette p.PAL a.png", "--palette does nothing for encode"},
           {"info -o x a.cut", "-o does nothing for info"},
           {"encode -o x.png a.png", "encode writes a CUT file; x.png is named as a PNG"},
           {"encode -o X.PNG a.png", "is named as a PNG"},
           {"decode -o x.cut a.cut", "decode writes a PNG; x.cut is named as a CUT file"},
           {"decode -o x.PAL a.cut", "is named as a CUT file"},
           {"decode -", "decode of standard input needs -o"},
           {"encode -", "encode of standard input needs -o"},
           {"encode -o - a.png", "needs its .PAL file beside it"},
       }) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

// Every file a command reads is an input that no output may replace, whatever name
// the output gives it: the palette found beside the image, --palette, through a link.
TEST_F(Cutconv, NoOutputReplacesAFileThatIsRead) {
  // The outputs here are other names for files being read. Comparing paths as text would miss
  // them; a hard link even has no target to follow, so the files themselves have to be compared.
  SmallCut small;
  test::writeFile(at("a.cut"), small.cut);
  test::writeFile(at("a.PAL"), small.pal);
  test::writeFile(at("p.PAL"), small.pal);
  fs::create_hard_link(at("a.PAL"), at("hard.png"));
  fs::create_symlink(at("p.PAL"), at("soft.png"));
  struct Case {
    std::string args;
    int status;
  };
  // Status 1 is for an output that turns out to be an input, 2 for one whose ending alone is wrong
  // for decode. The last case is an ordinary output and shows that the check lets it pass.
  for (const Case& c : std::vector<Case>{
           {"decode -f " + at("a.cut") + " -o " + at("hard.png"), 1},
           {"decode -f --palette " + at("p.PAL") + " " + at("a.cut") + " -o " + at("soft.png"), 1},
           {"decode -f " + at("a.cut") + " -o " + at("a.PAL"), 2},
           {"decode -f " + at("a.cut") + " -o " + at("a.png"), 0},
       }) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    if (c.status == 1) {
      EXPECT_NE(r.err.find("would be replaced"), std::string::npos) << c.args << ": " << r.err;
    }
  }
  // Every case had -f, so these comparisons show that even force did not reach the palettes.
  EXPECT_EQ(test::readFile(at("a.PAL")), small.pal);
  EXPECT_EQ(test::readFile(at("p.PAL")), small.pal);
}

// -f onto a symbolic link writes the file it names, even when that file is not there
// yet; a new file gets the usual mode, and a link into a missing folder is an error
// that names the folder.
TEST_F(Cutconv, ADanglingLinkIsWrittenThrough) {
  if (throughLauncher()) GTEST_SKIP() << "Wine shows a Unix link as the file it names";
  writePng(at("q.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{3, 4}});
  fs::create_directories(at("tgt"));
  // The links' texts are relative and count from the folder the link is in, not from the one the
  // test runs in.
  fs::create_symlink("tgt/q2.cut", at("q.cut"));
  fs::create_symlink("tgt/q2.PAL", at("q.PAL"));
  // The mask can be read just by setting another, so it is set and put back at once. Left changed,
  // it would reach the tool started below.
  mode_t mask = umask(022);
  umask(mask);
  Result encode = run("encode -f " + at("q.png"));
  EXPECT_EQ(encode.status, 0) << encode.err;
  EXPECT_TRUE(fs::is_symlink(at("q.cut")));
  ASSERT_TRUE(fs::is_regular_file(at("tgt/q2.cut")));
  EXPECT_TRUE(fs::is_regular_file(at("tgt/q2.PAL")));
  struct stat st {};
  ASSERT_EQ(stat(at("tgt/q2.cut").c_str(), &st), 0);
  // A new file gets read and write for all, less what the mask takes: with a mask of 022 that is
  // 0644. A temporary made private and then renamed would keep 0600 and fail here.
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  fs::create_symlink("tgt/back.png", at("q2.png"));
  Result decode = run("decode -f " + at("tgt/q2.cut") + " -o " + at("q2.png"));
  EXPECT_EQ(decode.status, 0) << decode.err;
  EXPECT_EQ(readBack(at("tgt/back.png")).pixels, (Bytes{3, 4}));
  // The folder the link leads into does not exist. The message has to name that folder, since the
  // path the user typed looks perfectly good, and the link must be left as it was.
  fs::create_symlink("nowhere/x.png", at("lost.png"));
  Result lost = run("decode -f " + at("tgt/q2.cut") + " -o " + at("lost.png"));
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.err.find("whose folder"), std::string::npos) << lost.err;
  EXPECT_NE(lost.err.find("nowhere"), std::string::npos) << lost.err;
  EXPECT_TRUE(fs::is_symlink(at("lost.png")));
}

// Every name the system takes as an output works, up to 255 bytes, whatever the
// temporary beside it is called.
TEST_F(Cutconv, OutputsWithNamesAtTheLimit) {
  // A temporary's name is made from the output's and is longer, so near 255 bytes it has to be
  // shortened. The lengths lie on both sides of where that may begin, up to the limit itself.
  writePng(at("n.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{3, 4}});
  for (size_t length : {235, 236, 250, 255}) {
    // The length counts the ending, four bytes for .cut, .PAL and .png alike, so all three files
    // of a round have names of exactly this length.
    std::string stem(length - 4, 'n');
    // One character of two bytes where the temporary's name is cut.
    stem.replace(length - 40, 2, "\xc3\xa9");
    Result encode = run("encode -o " + at(stem + ".cut") + " " + at("n.png"));
    EXPECT_EQ(encode.status, 0) << length << ": " << encode.err;
    EXPECT_TRUE(fs::exists(at(stem + ".PAL"))) << length;
    Result decode = run("decode -o " + at(stem + ".png") + " " + at(stem + ".cut"));
    EXPECT_EQ(decode.status, 0) << length << ": " << decode.err;
    EXPECT_EQ(readBack(at(stem + ".png")).pixels, (Bytes{3, 4})) << length;
    for (const std::string& name : listing()) EXPECT_NE(name.rfind(".cutconv", 0), 0u) << name;
  }
}

// A palette the user named is an input: one that is missing or damaged fails the file.
TEST_F(Cutconv, ANamedPaletteThatCannotBeUsedFailsTheFile) {
  // The same states that give a warning when the palette was found beside the image are errors
  // here. The user asked for these colours, so a grey picture would not be what was wanted.
  SmallCut small;
  test::writeFile(at("x.cut"), small.cut);
  Bytes damaged = small.pal;
  damaged[0] = 'X';
  test::writeFile(at("bad.PAL"), damaged);
  for (std::string command : {"decode", "info"}) {
    // One palette that does not exist and one with a wrong first byte, for both commands. info
    // writes no file and therefore gets no -o.
    for (const std::string& palette : {at("nope.PAL"), at("bad.PAL")}) {
      std::string output = command == "decode" ? " -o " + at("y.png") : "";
      Result r = run(command + " --palette " + palette + " " + at("x.cut") + output);
      EXPECT_EQ(r.status, 1) << command << " " << palette;
      EXPECT_NE(r.err.find("the palette " + palette + " is "), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(at("y.png")));
    }
  }
}

// What a damaged or foreign file is, said in words: where the data ends, which row
// is wrong, or that it is a PNG.
TEST_F(Cutconv, DamageIsSaidWhereItWasFound) {
  // Three rows of 5 bytes, a length word of 2 and packets of 3. Taking 4 bytes off leaves half of
  // the last length word, taking 2 off leaves that word whole and the packets short.
  Bytes good = test::cutFile(2, 3, {{0x82, 1, 0}, {0x82, 2, 0}, {0x82, 3, 0}});
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
    bool infoRefuses;  // fltInfo walks only the length words
  };
  Bytes png;
  writePng(at("p.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  png = test::readFile(at("p.png"));
  // The cases with false have sound length words, so info, which does not unpack the rows, has
  // nothing to object to. In the sixth-row-free case of packets too long, 0x83 asks for three
  // pixels in a row that is two wide.
  for (const Case& c : std::vector<Case>{
           {"inside a length word", Bytes(good.begin(), good.end() - 4),
            "damaged: ends in row 2 of 3 (--salvage keeps the rows before it)", true},
           {"inside the packets", Bytes(good.begin(), good.end() - 2),
            "damaged: ends in row 2 of 3 (--salvage keeps the rows before it)", false},
           {"a zero length", test::cutFile(2, 3, {{0x82, 1, 0}, {}, {0x82, 3, 0}}),
            "damaged: row 1 has a length of 0", true},
           {"packets too long", test::cutFile(2, 3, {{0x82, 1, 0}, {0x82, 2, 0}, {0x83, 3, 0}}),
            "damaged: row 2's packets run past its width", false},
           {"a PNG", png, "is a PNG file, not a CUT file (encode makes a CUT file from it)", true},
           {"no header", Bytes{1, 0, 1, 0, 7, 0, 0x81}, "not a CUT file (bad header)", true},
       }) {
    test::writeFile(at("x.cut"), c.bytes);
    for (const char* command : {"decode", "info"}) {
      // For these info is not run at all, so the test makes no claim about what it prints.
      if (std::string(command) == "info" && !c.infoRefuses) continue;
      Result r = run(std::string(command) + " " + at("x.cut"));
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_NE(r.err.find("x.cut: " + std::string(c.message)), std::string::npos)
          << command << ", " << c.what << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(at("x.png"))) << c.what;
  }
}

// The picture from standard input must give the same two files as the one from disk. When -o is a
// folder the output still needs a name, and stdin takes the place of the input's.
TEST_F(Cutconv, EncodeReadsStandardInput) {
  writePng(at("p.png"), 3, 2, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}, {2, 1, 0}}, test::noise(9, 3));
  ASSERT_EQ(run("encode -o " + at("file.cut") + " " + at("p.png")).status, 0);
  std::string command = program() + " encode - -o " + at("piped.cut") + " <" + at("p.png");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test::readFile(at("piped.cut")), test::readFile(at("file.cut")));
  EXPECT_EQ(test::readFile(at("piped.PAL")), test::readFile(at("file.PAL")));
  fs::create_directories(at("out"));
  command = program() + " encode -q - -o " + at("out") + " <" + at("p.png");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::exists(at("out/stdin.cut")));
}

// An old palette in another case stays where the new one is written: said in a note.
TEST_F(Cutconv, AStalePaletteInAnotherCaseIsNoted) {
  // Names that differ only in case are two files on Linux, so the new x.PAL does not replace
  // x.pal. Which of them a reader takes is its own choice, hence the note; the encode itself
  // succeeded, and the status is 0.
  if (throughLauncher()) GTEST_SKIP() << "names differ only in case on Windows";
  writePng(at("x.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  test::writeFile(at("x.pal"), Bytes{'o', 'l', 'd'});
  Result r = run("encode " + at("x.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(at("x.pal") + " is still there beside " + at("x.PAL")), std::string::npos)
      << r.err;
}

// Changes that the suite once let through, each pinned by the case that shows it.
TEST_F(Cutconv, SalvageOfACutDamagedInItsFirstRow) {
  // Nine literal values in a row four wide, so the damage is in row 0 and no row comes before it.
  // Salvage still makes a picture of the full size, 4 * 3 = 12 pixels of index 0, and says that
  // all rows were lost.
  test::writeFile(
      at("x.cut"),
      test::cutFile(4, 3, {test::literalRow(test::noise(9, 2)), {0x84, 1, 0}, {0x84, 2, 0}}));
  Result r = run("decode --salvage " + at("x.cut"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("rows 0 to 2 of 3 lost"), std::string::npos) << r.err;
  EXPECT_EQ(readBack(at("x.png")).pixels, Bytes(12, 0));
}

// Both outputs are checked before either is written. If the palette were looked at only after the
// image was in place, x.cut would stay behind without its colours.
TEST_F(Cutconv, AnExistingPaletteAloneNeedsForceToo) {
  writePng(at("x.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  const Bytes old{'o', 'l', 'd'};
  test::writeFile(at("x.PAL"), old);
  Result r = run("encode " + at("x.png"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("x.PAL exists (use --force to replace it)"), std::string::npos) << r.err;
  EXPECT_EQ(test::readFile(at("x.PAL")), old);
  EXPECT_FALSE(fs::exists(at("x.cut")));
}

TEST_F(Cutconv, AFullDiskPastTheWriteBufferIsTheSystemsWord) {
  // Noise: the CUT file is about twice the 64 KiB that cutconv buffers before a write.
  Bytes noise = test::noise(512 * 256, 9);
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < 256; ++y)
    rows.emplace_back(noise.begin() + y * 512, noise.begin() + (y + 1) * 512);
  writePng(at("noise.png"), 512, 256, PNG_COLOR_TYPE_GRAY, 8, rows);
  // 32 KiB is less than a single buffer, so the failure comes at a flush in the middle of packing.
  // There it could be mistaken for a row that does not pack, and the two checks below tell the
  // reasons apart.
  Result r = runLimited({"encode", at("noise.png")}, 32 * 1024);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(tooLarge()), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("too noisy"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("noise.cut")));
}

// The same input twice also means the same output twice. That is no collision like that of two
// different inputs, because both conversions give the same file.
TEST_F(Cutconv, AnInputNamedTwiceIsConvertedTwice) {
  SmallCut small;
  test::writeFile(at("a.cut"), small.cut);
  Result r = run("decode -f -j1 " + at("a.cut") + " " + at("a.cut"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(at("a.png")));
}

TEST_F(Cutconv, ADiscardedOutputClosesItsFile) {
  // With 24 descriptors, one left open per damaged file runs out long before the 40th.
  std::vector<std::string> args{"decode", "-j", "1"};
  // The second row asks for a run of five in a width of two. The file opens and its first row
  // unpacks, so the failure comes at a time when the output has been started and has to be given
  // up.
  Bytes damaged = test::cutFile(2, 2, {{0x82, 1, 0}, {0x85, 2, 0}});
  // One job and forty files in one process, so a descriptor lost per file adds up.
  for (int i = 0; i < 40; ++i) {
    std::string name = at("d" + std::to_string(i) + ".cut");
    test::writeFile(name, damaged);
    args.push_back(name);
  }
  Result r = runLimited(args, -1, 24);
  EXPECT_EQ(r.status, 1);
  // Each of the forty files must fail for its own damage. The search goes on one character past
  // every hit, so no message is counted twice.
  size_t named = 0;
  for (size_t at = r.err.find("row 1's packets run past"); at != std::string::npos;
       at = r.err.find("row 1's packets run past", at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, 40u) << r.err;
  EXPECT_EQ(r.err.find("cannot open"), std::string::npos) << r.err;
}

TEST_F(Cutconv, AnInputThatCannotSeekIsReadAllTheSame) {
  if (throughLauncher()) GTEST_SKIP() << "a pipe's /dev/fd name is not a Windows path";
  // A pipe cannot be rewound or asked for its size, so the tool has to manage by reading forward.
  SmallCut small;
  test::writeFile(at("x.cut"), small.cut);
  // Through a pipe, and cut short: both must end, and soon.
  std::string command = "timeout 20 bash -c '" + program() + " info <(cat " + at("x.cut") + ")' >" +
                        at("out.txt") + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << slurp(at("out.txt"));
  EXPECT_NE(slurp(at("out.txt")).find("3 x 3"), std::string::npos) << slurp(at("out.txt"));
  // Three bytes off the last row's five packed bytes, so the data ends in row 2. A reader that
  // waited for more or tried again would hang, which timeout turns into a status of 124.
  test::writeFile(at("short.cut"), Bytes(small.cut.begin(), small.cut.end() - 3));
  command = "timeout 20 bash -c '" + program() + " decode -o " + at("s.png") + " <(cat " +
            at("short.cut") + ")' >" + at("out.txt") + " 2>&1";
  int raw = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 1) << slurp(at("out.txt"));
  EXPECT_NE(slurp(at("out.txt")).find("ends in row 2 of 3"), std::string::npos)
      << slurp(at("out.txt"));
}

// Written with libpng directly, because writePng sets transparency for palettes alone. In a grey
// picture one shade is named as transparent, and every pixel of that shade is clear.
TEST_F(Cutconv, GreyWithATransparentShadeIsCompositedToo) {
  FILE* f = std::fopen(at("g.png").c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, 4, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Shade 0 is the clear one, so black would be the result if the mark were overlooked, the
  // furthest possible from the white expected.
  png_color_16 transparent{};
  transparent.gray = 0;
  png_set_tRNS(png, info, nullptr, 0, &transparent);
  png_write_info(png, info);
  png_byte row[4] = {0, 80, 160, 240};
  png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  Result r = run("encode " + at("g.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("transparency composited over #ffffff"), std::string::npos) << r.err;
  ASSERT_EQ(run("decode -o " + at("back.png") + " " + at("g.cut")).status, 0);
  // Colours are looked up through the indices, so the test does not depend on where in the palette
  // white was put.
  cutconv::PngPicture back = readBack(at("back.png"));
  const uint8_t* first = &back.palette[3 * back.pixels[0]];
  EXPECT_EQ(Bytes(first, first + 3), (Bytes{255, 255, 255})) << "the transparent pixel is white";
  const uint8_t* second = &back.palette[3 * back.pixels[1]];
  EXPECT_EQ(Bytes(second, second + 3), (Bytes{80, 80, 80}));
}

// The data reaches the file but the sync fails, so it is not known to be on the disk. Renaming
// such a file over the target could lose both the old and the new content; the tool has to report
// the error and keep the old.
TEST_F(Cutconv, AFailedSyncLeavesTheTargetAsItWas) {
  if (throughLauncher()) GTEST_SKIP() << "the failing fsync is a Linux library";
  writePng(at("x.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{3, 4}});
  const Bytes old{'o', 'l', 'd'};
  test::writeFile(at("x.cut"), old);
  // The library is loaded ahead of the others and its fsync is found first. In a build with
  // AddressSanitizer the runtime insists on being first itself, so that check is turned off for
  // this run.
  std::string command = "LD_PRELOAD=" FSYNC_FAILS_PATH " ASAN_OPTIONS=verify_asan_link_order=0 " +
                        program() + " encode -f " + at("x.png") + " 2>" + at("err.txt");
  int raw = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(slurp(at("err.txt")).find("Input/output error"), std::string::npos)
      << slurp(at("err.txt"));
  EXPECT_EQ(test::readFile(at("x.cut")), old);
  for (const std::string& name : listing()) EXPECT_NE(name.rfind(".cutconv", 0), 0u) << name;
}

// A PNG chunk: length, type, data, and the CRC of type and data.
Bytes pngChunk(const char* type, const Bytes& data) {
  // For data of n bytes the chunk has 12 + n: length, type and CRC take 4 each. The length counts
  // the data alone, and the CRC starts after the length, at offset 4, and covers 4 + n bytes.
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

// Text and colour-profile chunks whose compressed streams end early, before and after
// the image data: cutconv reads none of them, so the picture converts as without them.
TEST_F(Cutconv, ChunksItDoesNotUseAreNeverInflated) {
  // The two pictures differ in nothing but the added chunks, so the outputs have to be equal byte
  // for byte. A reader that inflated the chunks would meet their broken streams and fail or warn.
  Bytes pixels = test::noise(24 * 8 * 3, 4);
  std::vector<Bytes> rows;
  // A row is 24 pixels of 3 bytes, 72 in all.
  for (int y = 0; y < 8; ++y)
    rows.emplace_back(pixels.begin() + y * 72, pixels.begin() + (y + 1) * 72);
  writePng(at("plain.png"), 24, 8, PNG_COLOR_TYPE_RGB, 8, rows);
  const Bytes plain = test::readFile(at("plain.png"));
  Bytes text(4000, 'x');
  Bytes deflated(compressBound(text.size()));
  uLongf size = deflated.size();
  ASSERT_EQ(compress(deflated.data(), &size, text.data(), text.size()), Z_OK);
  // The first third of a valid stream: it starts properly and breaks off. The chunks around it
  // carry the right lengths and CRCs, so the damage shows only to a reader that inflates them.
  const Bytes cut(deflated.begin(), deflated.begin() + static_cast<long>(size / 3));
  // Joins two byte strings. The first is taken by value and grown, so the pieces passed in stay as
  // they are and can be used again.
  auto with = [](Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The bytes ahead of the stream follow each chunk's layout: a keyword, a 0 that ends it, then
  // the compression method. iTXt has a flag that says the text is compressed before the method,
  // and two empty strings after it.
  const Bytes zTXt = pngChunk("zTXt", with({'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}, cut));
  const Bytes iTXt = pngChunk("iTXt", with({'T', 'i', 't', 'l', 'e', 0, 1, 0, 0, 0}, cut));
  const Bytes iCCP = pngChunk("iCCP", with({'i', 'c', 'c', 0, 0}, cut));
  const Bytes chunks = with(with(zTXt, iTXt), iCCP);
  // After the signature and IHDR (8 + 25 bytes), and before IEND (the last 12).
  Bytes damaged(plain.begin(), plain.begin() + 33);
  damaged = with(with(damaged, chunks), Bytes(plain.begin() + 33, plain.end() - 12));
  damaged = with(with(damaged, chunks), Bytes(plain.end() - 12, plain.end()));
  test::writeFile(at("damaged.png"), damaged);
  ASSERT_EQ(run("encode " + at("plain.png")).status, 0);
  Result r = run("encode " + at("damaged.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::readFile(at("damaged.cut")), test::readFile(at("plain.cut")));
  EXPECT_EQ(test::readFile(at("damaged.PAL")), test::readFile(at("plain.PAL")));
}

// Truecolour pictures to quantise, of several kinds: crops of the photographs in the
// shared folder (when it is there), plasma, soft gradients with grain, and pictures
// with partial transparency. Returns their paths.
std::vector<std::string> quantisedPictures(
    const std::function<std::string(const std::string&)>& at) {
  // The order of the paths is the order of the saves, and everything but the photographs is
  // computed from fixed formulas and seeds, so two calls on one machine give the same pictures.
  std::vector<std::string> paths;
  // Calls pixel once for each position with a pointer to its first channel, and the function has
  // to fill 3 or, for RGBA, 4 bytes. The finished picture is written and its path noted.
  auto save = [&](const std::string& name, uint32_t w, uint32_t h, int type,
                  const std::function<void(uint32_t, uint32_t, uint8_t*)>& pixel) {
    const int channels = type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    std::vector<Bytes> rows(h, Bytes(static_cast<size_t>(w) * channels));
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) pixel(x, y, &rows[y][static_cast<size_t>(x) * channels]);
    writePng(at(name), w, h, type, 8, rows);
    paths.push_back(at(name));
  };
  // The photographs are an extra. Where they are absent or cannot be read they are passed over,
  // and the 20 computed pictures still meet the minimum the caller asks for.
  const fs::path photos = fs::path(CUT_SOURCE_DIR) / ".." / "shared" / "photos";
  for (const char* photo : {"astronaut-2048.png", "chelsea-2048.png", "coffee-2048.png"}) {
    cutconv::PngPicture picture;
    std::string error;
    if (!fs::exists(photos / photo) || !cutconv::readPng((photos / photo).string(), picture, error))
      continue;
    for (uint32_t crop = 0; crop < 4; ++crop) {
      // The four crops run along a diagonal, from low on the left edge to the top further right.
      // In a picture 2048 wide x0 is 0, 472, 944 and 1416. The photograph must be at least 160 by
      // 120, as the subtraction is unsigned.
      const uint32_t x0 = (picture.width - 160) * crop / 4,
                     y0 = (picture.height - 120) * (3 - crop) / 4;
      save(std::string(photo) + "-" + std::to_string(crop) + ".png", 160, 120, PNG_COLOR_TYPE_RGB,
           [&](uint32_t x, uint32_t y, uint8_t* out) {
             const uint8_t* in =
                 &picture.pixels[3 * (static_cast<size_t>(y0 + y) * picture.width + x0 + x)];
             std::copy(in, in + 3, out);
           });
    }
  }
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    save("plasma" + std::to_string(seed) + ".png", 120 + 8 * seed, 90, PNG_COLOR_TYPE_RGB,
         [&](uint32_t x, uint32_t y, uint8_t* out) {
           for (uint32_t c = 0; c < 3; ++c) {
             // Three waves between -1 and 1 add up to at most 3 either way, so 128 + 42 * v stays
             // between 2 and 254. The seed and the channel change the wavelengths, which gives
             // every picture other colours.
             double v = std::sin(x / (7.0 + seed + c) + y / (11.0 + 2 * c)) +
                        std::sin((x + 2 * y) / (13.0 + seed)) +
                        std::cos(std::hypot(x - 60.0, y - 45.0) / (5.0 + c));
             out[c] = static_cast<uint8_t>(std::clamp(128 + 42 * v, 0.0, 255.0));
           }
         });
  }
  Bytes grain = test::noise(200 * 150 * 3, 77);
  for (uint32_t k = 0; k < 4; ++k) {
    save("gradient" + std::to_string(k) + ".png", 200, 150, PNG_COLOR_TYPE_RGB,
         [&](uint32_t x, uint32_t y, uint8_t* out) {
           for (uint32_t c = 0; c < 3; ++c) {
             // A ramp that starts again at 256 and grain about zero. For k = 0 the grain runs from
             // -4 to 3, for k = 3 from -16 to 15, so the later pictures have more colours to
             // choose among. The clamp keeps the ends of the ramp within a byte.
             int v = static_cast<int>((x * (c + 1 + k) + y * (3 - c)) % 256) +
                     grain[3 * (y * 200 + x) + c] % (8 + 8 * k) - 4 - 4 * static_cast<int>(k);
             out[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
           }
         });
  }
  for (uint32_t k = 0; k < 6; ++k) {
    save("petals" + std::to_string(k) + ".png", 100, 100, PNG_COLOR_TYPE_RGBA,
         [&](uint32_t x, uint32_t y, uint8_t* out) {
           double angle = std::atan2(y - 50.0, x - 50.0), radius = std::hypot(x - 50.0, y - 50.0);
           // The radius of the flower's edge in this direction, between 15 and 45, with 5 + k
           // petals around the centre.
           double petal = 30 + 15 * std::cos((5 + k) * angle);
           out[0] = static_cast<uint8_t>(std::clamp(200 - radius, 0.0, 255.0));
           out[1] = static_cast<uint8_t>(40 + 20 * k);
           out[2] = static_cast<uint8_t>(std::clamp(radius * 3, 0.0, 255.0));
           // Alpha goes from clear to opaque within about 255 / 40 = 6.4 pixels around the edge.
           // That band of partly clear pixels adds many mixed colours, while the rest is plain
           // background or plain flower.
           out[3] = static_cast<uint8_t>(std::clamp((petal - radius) * 40 + 128, 0.0, 255.0));
         });
  }
  return paths;
}

// Encodes every picture in list into folder, dithered, and into folder-plain, not.
void encodeBothWays(const std::string& tool, const std::string& folder, const std::string& list) {
  // list is pasted at the end of the command, so it has to begin with a space and may end with a
  // redirection. A failed ASSERT leaves this function and not the test that called it.
  for (const char* how : {"", "-plain"}) {
    fs::create_directories(folder + how);
    std::string options =
        std::string(how).empty() ? " encode -q -o " : " encode -q --no-dither -o ";
    ASSERT_EQ(std::system((tool + options + folder + how + list).c_str()), 0) << how;
  }
}

// Every quantised picture encoded by two tool command lines, dithered and not: the
// same files with the same bytes.
void Cutconv::expectSameQuantising(const std::string& first, const std::string& second) const {
  // The lambda and the calls below reach the fixture by this name. It does not get in the way of
  // test::readFile, since before :: just namespaces and types are looked for.
  const Cutconv& test = *this;
  std::vector<std::string> pictures =
      quantisedPictures([&](const std::string& n) { return test.at(n); });
  // Ten plasmas, four gradients and six with transparency make 20 without the photographs. Fewer
  // would mean that part of the set was not written.
  ASSERT_GE(pictures.size(), 20u);
  std::string list;
  for (const std::string& p : pictures) list += " " + p;
  encodeBothWays(first, test.at("first"), list + " </dev/null");
  encodeBothWays(second, test.at("second"), list + " </dev/null");
  for (const char* how : {"", "-plain"}) {
    // The listings are compared first: the loop goes by the names of the first folder and would
    // not notice a file that is in the second alone.
    std::vector<std::string> names = test.listing(std::string("first") + how);
    EXPECT_EQ(names, test.listing(std::string("second") + how));
    for (const std::string& name : names) {
      EXPECT_EQ(test::readFile(test.at("first" + std::string(how) + "/" + name)),
                test::readFile(test.at("second" + std::string(how) + "/" + name)))
          << how << " " << name;
    }
  }
}

// A quantised picture's bytes follow only the input and the options: here one core
// against all of them, then the Windows build against this one.
TEST_F(Cutconv, QuantisedBytesDoNotFollowTheNumberOfCores) {
  if (throughLauncher()) GTEST_SKIP() << "the Windows build is compared below";
  // taskset holds the first run on core 0, so threads that would share the work have to take
  // turns. Sums gathered in another order, or a split by the number of cores, would change the
  // palette chosen.
  expectSameQuantising("taskset -c 0 " + program(), program());
}

TEST_F(Cutconv, QuantisedBytesAreTheSameOnWindows) {
  if (!throughLauncher()) GTEST_SKIP() << "compares a launched build with this one";
  expectSameQuantising(program(), CUTCONV_PATH);
}

// cutconv.exe says it can use addresses above 2 GiB: its COFF header's characteristics
// carry IMAGE_FILE_LARGE_ADDRESS_AWARE.
TEST_F(Cutconv, TheWindowsToolIsLargeAddressAware) {
  if (!throughLauncher()) GTEST_SKIP() << "a Windows build's header";
  Bytes exe = test::readFile(std::getenv("CUTCONV_PROGRAM"));
  ASSERT_GT(exe.size(), 0x40u);
  // The four bytes at 0x3c hold the offset of the PE signature, low byte first. The top byte is
  // made unsigned before its shift, since shifting a set high bit into an int's sign is to be
  // avoided.
  uint32_t pe =
      exe[0x3c] | exe[0x3d] << 8 | exe[0x3e] << 16 | static_cast<uint32_t>(exe[0x3f]) << 24;
  // The signature has 4 bytes and the COFF header 20. The characteristics are the header's last
  // two bytes, at 4 + 18 = 22 from the signature.
  ASSERT_GT(exe.size(), pe + 24);
  // The length is given because the signature contains zero bytes: a string made from the literal
  // alone would end after "PE".
  ASSERT_EQ(std::string(exe.begin() + pe, exe.begin() + pe + 4), std::string("PE\0\0", 4));
  uint16_t characteristics = static_cast<uint16_t>(exe[pe + 22] | exe[pe + 23] << 8);
  EXPECT_NE(characteristics & 0x0020, 0) << "IMAGE_FILE_LARGE_ADDRESS_AWARE";
}
}  // namespace
