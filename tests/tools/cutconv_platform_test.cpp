// SPDX-License-Identifier: MIT
// cutconv end to end: the installed tree, names in any script, and the Windows tool: the same
// bytes, quantised ones too, on every platform and core count.

#include <map>

#include "tests/tools/cutconv_fixture.h"

namespace cutconv_test {
namespace {

TEST_F(Cutconv, TheInstallTreeRunsInAnEmptyEnvironment) {
  // In a folder whose name no ANSI code page of Windows holds: the program runs from
  // there all the same.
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
  std::string command =
      "env -i " + installed + " info " + at("x.cut") + " >" + at("out.txt") + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << slurp(at("out.txt"));
  EXPECT_NE(slurp(at("out.txt")).find("3 x 3, 8 bits per pixel"), std::string::npos)
      << slurp(at("out.txt"));
#ifdef CUTCONV_INSTALLS_MODULE
  EXPECT_TRUE(fs::exists(prefix + "/include/cutfilter.h"));
#else
  EXPECT_FALSE(fs::exists(prefix + "/include")) << "the module's header, without the module";
#endif
  if (throughLauncher()) {
    for (const char* file :
         {"bin/cutfilter.dll", "bin/imgkernel.dll", "lib/libcutfilter.dll.a", "lib/cutfilter.lib",
          "lib/cmake/cutfilter/cutfilterConfig.cmake", "share/doc/cutfilter/README.md",
          "share/doc/cutfilter/NEWS.md", "share/doc/cutfilter/host.c",
          "share/doc/cutfilter/host-guide.md", "share/doc/cutfilter/cutconv.md",
          "share/doc/cutfilter/licences/libpng.txt", "share/doc/cutfilter/licences/zlib.txt",
          "share/doc/cutfilter/licences/libimagequant.txt"}) {
      EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
    }
    return;
  }
  // The manual, compressed as man reads it.
  ASSERT_EQ(
      std::system(
          ("gzip -dc " + prefix + "/share/man/man1/cutconv.1.gz >" + at("cutconv.1")).c_str()),
      0);
  std::string page = slurp(at("cutconv.1"));
  for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH EXIT STATUS", ".SH EXAMPLES"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
  // "cutconv 1.2.0": the manual names the version the program says.
  const std::string version = run("--version").out;
  ASSERT_EQ(version.rfind("cutconv ", 0), 0u) << version;
  EXPECT_NE(page.find("\"cutfilter " + version.substr(8, version.size() - 9) + "\""),
            std::string::npos)
      << page.substr(0, 80);
}

// Greek and Japanese, which no one ANSI code page holds together (the second byte of 表
// in code page 932 is a backslash), and a character outside the Basic Multilingual
// Plane. Run in a code page 932 locale too.
TEST_F(Cutconv, NamesInAnyScriptWork) {
  const std::vector<Bytes> rows = pictureRows(8, 4);
  Bytes pixels;
  for (const Bytes& row : rows) pixels.insert(pixels.end(), row.begin(), row.end());
  const Bytes colours = test::noise(768, 3);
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
    DecodedPng back = readBack(at(stem + ".png"));
    EXPECT_EQ(back.pixels, pixels);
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
  for (const char* side : {"win", "linux"}) {
    SCOPED_TRACE(side);
    const std::string tool = std::string(side) == "win" ? program() : std::string(CUTCONV_PATH);
    const std::string out = at(side);
    fs::create_directories(out);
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
  EXPECT_EQ(names.size(), 14u);
  for (const std::string& name : names) {
    EXPECT_EQ(test::readFile(at("win/" + name)), test::readFile(at("linux/" + name))) << name;
  }
}

// Truecolour pictures to quantise, of several kinds: crops of the photographs in the
// shared folder (when it is there), plasma, soft gradients with grain, and pictures
// with partial transparency. Returns their paths.
std::vector<std::string> quantisedPictures(
    const std::function<std::string(const std::string&)>& at) {
  std::vector<std::string> paths;
  auto save = [&](const std::string& name, uint32_t w, uint32_t h, int type,
                  const std::function<void(uint32_t, uint32_t, uint8_t*)>& pixel) {
    const int channels = type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    std::vector<Bytes> rows(h, Bytes(static_cast<size_t>(w) * channels));
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) pixel(x, y, &rows[y][static_cast<size_t>(x) * channels]);
    writePng(at(name), w, h, type, 8, rows);
    paths.push_back(at(name));
  };
  const fs::path photos = fs::path(CUT_SOURCE_DIR) / ".." / "shared" / "photos";
  for (const char* photo : {"astronaut-2048.png", "chelsea-2048.png", "coffee-2048.png"}) {
    uint32_t width, height;
    Bytes rgb;
    if (!fs::exists(photos / photo) || !readRgb((photos / photo).string(), width, height, rgb))
      continue;
    for (uint32_t crop = 0; crop < 4; ++crop) {
      const uint32_t x0 = (width - 160) * crop / 4, y0 = (height - 120) * (3 - crop) / 4;
      save(std::string(photo) + "-" + std::to_string(crop) + ".png", 160, 120, PNG_COLOR_TYPE_RGB,
           [&](uint32_t x, uint32_t y, uint8_t* out) {
             const uint8_t* in = &rgb[3 * (static_cast<size_t>(y0 + y) * width + x0 + x)];
             std::copy(in, in + 3, out);
           });
    }
  }
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    save("plasma" + std::to_string(seed) + ".png", 120 + 8 * seed, 90, PNG_COLOR_TYPE_RGB,
         [&](uint32_t x, uint32_t y, uint8_t* out) {
           for (uint32_t c = 0; c < 3; ++c) {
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
           double petal = 30 + 15 * std::cos((5 + k) * angle);
           out[0] = static_cast<uint8_t>(std::clamp(200 - radius, 0.0, 255.0));
           out[1] = static_cast<uint8_t>(40 + 20 * k);
           out[2] = static_cast<uint8_t>(std::clamp(radius * 3, 0.0, 255.0));
           out[3] = static_cast<uint8_t>(std::clamp((petal - radius) * 40 + 128, 0.0, 255.0));
         });
  }
  return paths;
}

// Encodes every picture in list into folder, dithered, and into folder-plain, not.
void encodeBothWays(const std::string& tool, const std::string& folder, const std::string& list) {
  for (const char* how : {"", "-plain"}) {
    fs::create_directories(folder + how);
    std::string options =
        std::string(how).empty() ? " encode -q -o " : " encode -q --no-dither -o ";
    ASSERT_EQ(std::system((tool + options + folder + how + list).c_str()), 0) << how;
  }
}

// A quantised picture's bytes follow only the input and the options: here one core
// against all of them, then the Windows build against this one.
TEST_F(Cutconv, QuantisedBytesDoNotFollowTheNumberOfCores) {
  if (throughLauncher()) GTEST_SKIP() << "the Windows build is compared below";
  expectSameQuantising("taskset -c 0 " + program(), program());
}

TEST_F(Cutconv, QuantisedBytesAreTheSameOnWindows) {
  if (!throughLauncher()) GTEST_SKIP() << "compares a launched build with this one";
  expectSameQuantising(program(), CUTCONV_PATH);
}

// Every build of cutconv writes the same bytes for the same inputs and options: the
// program under test against each build named in CUTCONV_PEERS (paths, separated by
// ':'), for encode (quantised pictures included), decode (salvaged rows included),
// thumbnail and info's JSON.
TEST_F(Cutconv, EveryBuildWritesTheSameBytes) {
  const char* peers = std::getenv("CUTCONV_PEERS");
  if (peers == nullptr || *peers == '\0') GTEST_SKIP() << "no other build named (CUTCONV_PEERS)";
  std::vector<std::string> others;
  for (std::string rest = peers; !rest.empty();) {
    const size_t colon = rest.find(':');
    others.push_back(rest.substr(0, colon));
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  SmallCut small;
  test::writeFile(at("x.cut"), small.cut);
  test::writeFile(at("x.PAL"), small.pal);
  Bytes damaged = small.cut;
  damaged.resize(damaged.size() - 2);
  test::writeFile(at("d.cut"), damaged);
  // What one tool writes for the inputs: each output's bytes, and info's lines.
  auto outputs = [&](const std::string& tool, const std::string& folder) {
    fs::create_directories(at(folder));
    const std::string out = at(folder) + "/";
    for (const std::string& args : {"decode -q -o " + out + "x.png " + at("x.cut"),
                                    "decode -q --salvage -o " + out + "d.png " + at("d.cut"),
                                    "decode -q --png-level 9 -o " + out + "x9.png " + at("x.cut"),
                                    "thumbnail -s 2 " + at("x.cut") + " " + out + "t.png"}) {
      EXPECT_EQ(std::system((tool + " " + args + " 2>/dev/null").c_str()), 0)
          << tool << " " << args;
    }
    // One of the two is damaged: info fails it, with its reason in the JSON.
    const int info = std::system((tool + " info --json " + at("x.cut") + " " + at("d.cut") + " >" +
                                  out + "info.json 2>/dev/null")
                                     .c_str());
    EXPECT_EQ(WEXITSTATUS(info), 1) << tool;
    std::map<std::string, Bytes> files;
    for (const std::string& name : listing(folder)) files[name] = test::readFile(out + name);
    Bytes& lines = files["info.json"];
    std::string text = lineEnds(std::string(lines.begin(), lines.end()));
    lines.assign(text.begin(), text.end());
    return files;
  };
  const auto mine = outputs(program(), "mine");
  ASSERT_EQ(mine.size(), 5u);
  for (size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE(others[i]);
    ASSERT_TRUE(fs::exists(others[i]));
    EXPECT_EQ(outputs(others[i], "peer" + std::to_string(i)), mine);
    expectSameQuantising(program(), others[i]);
  }
}

// cutconv.exe says it can use addresses above 2 GiB: its COFF header's characteristics
// carry IMAGE_FILE_LARGE_ADDRESS_AWARE.
TEST_F(Cutconv, TheWindowsToolIsLargeAddressAware) {
  if (!throughLauncher()) GTEST_SKIP() << "a Windows build's header";
  Bytes exe = test::readFile(std::getenv("CUTCONV_PROGRAM"));
  ASSERT_GT(exe.size(), 0x40u);
  uint32_t pe =
      exe[0x3c] | exe[0x3d] << 8 | exe[0x3e] << 16 | static_cast<uint32_t>(exe[0x3f]) << 24;
  ASSERT_GT(exe.size(), pe + 24);
  ASSERT_EQ(std::string(exe.begin() + pe, exe.begin() + pe + 4), std::string("PE\0\0", 4));
  uint16_t characteristics = static_cast<uint16_t>(exe[pe + 22] | exe[pe + 23] << 8);
  EXPECT_NE(characteristics & 0x0020, 0) << "IMAGE_FILE_LARGE_ADDRESS_AWARE";
}

}  // namespace

// Every quantised picture encoded by two tool command lines, dithered and not: the
// same files with the same bytes.
void Cutconv::expectSameQuantising(const std::string& first, const std::string& second) const {
  const Cutconv& test = *this;
  std::vector<std::string> pictures =
      quantisedPictures([&](const std::string& n) { return test.at(n); });
  ASSERT_GE(pictures.size(), 20u);
  std::string list;
  for (const std::string& p : pictures) list += " " + p;
  for (const char* folder : {"first", "first-plain", "second", "second-plain"}) {
    fs::remove_all(test.at(folder));
  }
  encodeBothWays(first, test.at("first"), list + " </dev/null");
  encodeBothWays(second, test.at("second"), list + " </dev/null");
  for (const char* how : {"", "-plain"}) {
    std::vector<std::string> names = test.listing(std::string("first") + how);
    EXPECT_EQ(names, test.listing(std::string("second") + how));
    for (const std::string& name : names) {
      EXPECT_EQ(test::readFile(test.at("first" + std::string(how) + "/" + name)),
                test::readFile(test.at("second" + std::string(how) + "/" + name)))
          << how << " " << name;
    }
  }
}

}  // namespace cutconv_test
