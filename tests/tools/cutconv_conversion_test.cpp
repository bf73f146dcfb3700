// SPDX-License-Identifier: MIT
// cutconv end to end: what each command makes of each kind of input: pixels, palettes,
// transparency, damage, pipes and jobs.

#include <tuple>

#include "tests/tools/cutconv_fixture.h"

namespace cutconv_test {
namespace {

// Round trip through encode and decode at the four palette depths. The width of 37 is no multiple
// of 8, so at depths 1, 2 and 4 a packed row ends in a partly used byte: at depth 1 it takes 5
// bytes, with 3 bits left over. A mistake in unpacking the row's tail shows as wrong pixels.
TEST_F(Cutconv, PalettePngsOfEveryDepthKeepIndicesAndPalette) {
  for (int depth : {1, 2, 4, 8}) {
    uint32_t width = 37, height = 11, colours = 1u << depth;
    Bytes values = test::noise(width * height, static_cast<uint32_t>(depth));
    // The remainder keeps each index inside the palette of this depth: at depth 2 the values fall
    // in 0 to 3.
    for (auto& v : values) v = static_cast<uint8_t>(v % colours);
    Bytes palette = test::noise(3 * colours, 100 + static_cast<uint32_t>(depth));
    std::string name = "p" + std::to_string(depth);
    writePng(at(name + ".png"), width, height, PNG_COLOR_TYPE_PALETTE, depth,
             packRows(values, width, height, depth), palette);
    Result encoded = run("encode " + at(name + ".png"));
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_TRUE(fs::exists(at(name + ".cut")));
    // The palette file has one size whatever the depth: 256 entries of 6 bytes after a 40-byte
    // header, in blocks of 512 bytes that no entry straddles. That gives 78 + 85 + 85 + 8 entries
    // in four blocks.
    EXPECT_EQ(fs::file_size(at(name + ".PAL")), 2048u);
    // With the source gone, the PNG read back below can only be the one that decode wrote.
    fs::remove(at(name + ".png"));
    Result decoded = run("decode " + at(name + ".cut"));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "") << "it has its palette file";
    DecodedPng back = readBack(at(name + ".png"));
    EXPECT_EQ(back.pixels, values) << "depth " << depth;
    // Only the first 3 * colours bytes were chosen by the test, so only they are compared; at
    // depth 1 that is 6 bytes.
    EXPECT_EQ(Bytes(back.palette.begin(), back.palette.begin() + 3 * colours), palette)
        << "depth " << depth;
  }
}

// An 8-bit grey sample becomes its own index, and a 16-bit one is first scaled down to 8 bits.
// Both then depend on the palette being the grey ramp, where entry i is the grey i.
TEST_F(Cutconv, GreyBecomesIndicesWithAGreyPalette) {
  uint32_t width = 20, height = 5;
  Bytes values = test::noise(width * height, 3), low = test::noise(width * height, 4);
  std::vector<Bytes> rows8, rows16;
  Bytes rounded;
  for (uint32_t y = 0; y < height; ++y) {
    rows8.emplace_back(values.begin() + y * width, values.begin() + (y + 1) * width);
    Bytes wide;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v = values[y * width + x] << 8 | low[y * width + x];
      wide.insert(wide.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      // This is the nearest 8-bit value, not the high byte. For v = 0x12FF (4863) the sum is 4863
      // * 255 + 32767 = 1272832, and dividing by 65535 gives 19, where the high byte alone is 18.
      // The largest sum, 16744192, fits easily in 32 bits.
      rounded.push_back(static_cast<uint8_t>((v * 255 + 32767) / 65535));
    }
    rows16.push_back(wide);
  }
  writePng(at("g8.png"), width, height, PNG_COLOR_TYPE_GRAY, 8, rows8);
  writePng(at("g16.png"), width, height, PNG_COLOR_TYPE_GRAY, 16, rows16);
  ASSERT_EQ(run("encode " + at("g8.png") + " " + at("g16.png")).status, 0);
  for (const char* name : {"g8", "g16"}) {
    // The PNG goes back under the name of the source, which still exists, hence -f.
    ASSERT_EQ(run("decode -f " + at(std::string(name) + ".cut")).status, 0);
    DecodedPng back = readBack(at(std::string(name) + ".png"));
    EXPECT_EQ(back.pixels, std::string(name) == "g8" ? values : rounded)
        << name << ": 16 bits round to 8";
    // Three bytes an entry puts entry 200 at offset 600; red and blue are looked at, and both must
    // be 200.
    EXPECT_EQ(back.palette[3 * 200], 200);
    EXPECT_EQ(back.palette[3 * 200 + 2], 200);
  }
}

// At most 200 distinct colours occur among the 270 pixels, so they fit in 256 entries and no
// colour may change. The encoder is free to number them in whatever order it likes, so the test
// compares the colours the indices lead to, not the indices.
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
  // A separate output name leaves rgb.png as it was, so no -f is needed.
  ASSERT_EQ(run("decode -o " + at("back.png") + " " + at("rgb.cut")).status, 0);
  DecodedPng back = readBack(at("back.png"));
  Bytes expanded;
  // Each index is replaced by its three palette bytes, which gives the same layout as the rows
  // written above.
  for (uint8_t index : back.pixels)
    expanded.insert(expanded.end(), back.palette.begin() + 3 * index,
                    back.palette.begin() + 3 * index + 3);
  EXPECT_EQ(expanded, rgbRows(rows));
}

// Red grows with x and green with y, each by more than 2 a step, so no two of the 6144 pixels
// share a colour and 256 entries cannot hold them. Blue swings between 28 and 228, inside a byte.
// The result can only be close, so the test bounds the mean error.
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
    // Both modes write photo.cut, so the second run needs -f to replace the first one's output.
    Result encoded = run(std::string("encode -f ") + mode + " " + at("photo.png"));
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_NE(encoded.err.find("quantised to 256"), std::string::npos) << encoded.err;
    ASSERT_EQ(run("decode -f -o " + at("back.png") + " " + at("photo.cut")).status, 0);
    DecodedPng back = readBack(at("back.png"));
    Bytes original = rgbRows(rows);
    double error = 0;
    // The absolute differences of the three channels are summed over the pixels. The divisor
    // below, original.size(), counts channels too (96 * 64 * 3 = 18432), so the limit of 8 is in
    // steps of one 8-bit channel.
    for (size_t i = 0; i < back.pixels.size(); ++i) {
      for (int c = 0; c < 3; ++c)
        error += std::abs(back.palette[3 * back.pixels[i] + c] - original[3 * i + c]);
    }
    EXPECT_LT(error / original.size(), 8.0) << mode << ": mean error per channel";
  }
}

// Each channel becomes (colour * alpha + background * (255 - alpha)) / 255, rounded to the
// nearest. For the half-clear pixel over white, red is (200 * 128 + 255 * 127) / 255 = 227.4, so
// 227. Over #204060 its blue is 96 * 127 / 255 = 47.8, so 48, which cutting off the fraction would
// miss.
TEST_F(Cutconv, TransparencyIsCompositedOverTheBackground) {
  // RGBA: clear, half and opaque; 16-bit RGBA; a palette whose entry 0 is clear.
  writePng(at("t.png"), 3, 1, PNG_COLOR_TYPE_RGBA, 8,
           {{1, 2, 3, 0, 200, 100, 0, 128, 4, 5, 6, 255}});
  writePng(at("w.png"), 1, 1, PNG_COLOR_TYPE_RGBA, 16,
           {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF}});
  writePng(at("p.png"), 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}}, {10, 20, 30, 40, 50, 60}, true);
  struct Case {
    // Pasted straight before the first file name, so an option that is not empty must end in a
    // space.
    const char* option;
    Bytes t;
    Bytes p;
  };
  for (Case c : {Case{"", {255, 255, 255, 227, 177, 127, 4, 5, 6}, {255, 255, 255, 40, 50, 60}},
                 Case{"--background black ", {0, 0, 0, 100, 50, 0, 4, 5, 6}, {0, 0, 0, 40, 50, 60}},
                 Case{"--background=#204060 ",
                      {32, 64, 96, 116, 82, 48, 4, 5, 6},
                      {32, 64, 96, 40, 50, 60}}}) {
    SCOPED_TRACE(c.option);
    // The three files share one run, and -f lets each background replace the CUT files of the one
    // before.
    Result r = run(std::string("encode -f ") + c.option + at("t.png") + " " + at("w.png") + " " +
                   at("p.png"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("transparency composited over"), std::string::npos) << r.err;
    for (const char* name : {"t", "w", "p"}) {
      // The -back names keep the decoded pictures away from the sources, which the next background
      // encodes again.
      ASSERT_EQ(run("decode -f -o " + at(std::string(name) + "-back.png") + " " +
                    at(std::string(name) + ".cut"))
                    .status,
                0);
    }
    EXPECT_EQ(colours(readBack(at("t-back.png"))), c.t);
    // An opaque pixel hides the background, so the expectation is the same in the three cases.
    // 0x1234 scales to 4660 / 257 = 18.1, which is 0x12.
    EXPECT_EQ(colours(readBack(at("w-back.png"))), (Bytes{0x12, 0x56, 0x9A}))
        << "opaque 16-bit, rounded";
    EXPECT_EQ(colours(readBack(at("p-back.png"))), c.p);
  }
  EXPECT_EQ(run("-q encode -f " + at("t.png")).err, "") << "-q keeps notes quiet";
  // Status 2 is for a command line that is refused, where a file that fails gives 1. The colour
  // name is turned down although t.png itself is good.
  EXPECT_EQ(run("encode -f --background pink " + at("t.png")).status, 2);
}

TEST_F(Cutconv, ACutWithoutAPaletteFileDecodesWithTheDefaultAndSaysSo) {
  // The row is one literal packet: 0x02 announces two pixels, 7 and 9 are their indices, and 0x00
  // ends the row.
  test::writeFile(at("bare.cut"), test::cutFile(2, 1, {{0x02, 7, 9, 0x00}}));
  Result r = run("decode " + at("bare.cut"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("no palette file"), std::string::npos) << r.err;
  DecodedPng back = readBack(at("bare.png"));
  EXPECT_EQ(back.pixels, (Bytes{7, 9}));
  // In the default palette entry i is the grey i, so index 9 must show as 9.
  EXPECT_EQ(back.palette[3 * 9], 9);
}

// Two PNGs with oversized headers stand before a good one in the same batch. Each must fail with
// the words for damage, not with a failed allocation, and the good file must still be converted
// while the run as a whole reports 1.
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
  // The exact listing also shows that the failed files left nothing behind, neither a CUT or PAL
  // file nor a partial one.
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"good.PAL", "good.cut"}))
      << "the batch went on";
}

// Each case puts one kind of palette beside the same CUT file and checks three things together:
// decode still succeeds, stderr says which palette was used, and the colours in the PNG agree with
// what was said.
TEST_F(Cutconv, PaletteStatesAreToldNotGuessed) {
  SmallCut small;
  Bytes sixteen = small.pal;
  sixteen[12] = 15;  // a header that promises 16 entries, all there
  // The 40-byte header and 16 entries of 6 bytes make 136 bytes. The file is much shorter than
  // 2048 bytes but lacks nothing its header promises, so it must draw no warning.
  sixteen.resize(40 + 16 * 6);
  Bytes shortPal = small.pal;
  // Entries do not cross a 512-byte boundary, so the count is not simply 960 / 6 = 160. The first
  // block holds 78 entries after the header, and the remaining 488 bytes hold 81, which makes the
  // 159 of the message.
  shortPal.resize(1000);
  Bytes damaged = small.pal;
  // Only this header byte changes, and the expected message shows that it is read as the kind of
  // file. The colours after it are still intact but must not be used.
  damaged[6] = 9;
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
            "x.PAL: warning: short (159 of 256 colours); the colours it lacks are black", true},
           {"damaged", "x.PAL", damaged, false,
            "x.PAL: warning: damaged (a Dr. Halo file of another kind, not a palette); using the "
            "grey palette",
            false},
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
    // A fresh folder for each case: a palette left by the case before would be found beside x.cut,
    // and under another spelling it would bring in the message about a choice.
    fs::remove_all(dir);
    fs::create_directories(dir);
    test::writeFile(at("x.cut"), small.cut);
    if (c.folder) {
      // A folder under the palette's name exists but cannot be read as a file, which gives the
      // system's "Is a directory" without depending on permissions, which root would ignore.
      fs::create_directories(at(c.palName));
    } else if (c.palName[0] != '\0') {
      test::writeFile(at(c.palName), c.bytes);
    }
    Result r = run("decode " + at("x.cut"));
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.message[0] == '\0') {
      // Silence is part of the rule: a palette that is complete gives no output on stderr at all,
      // so nothing extra may be printed here.
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    DecodedPng back = readBack(at("x.png"));
    // Entry 5 tells the two palettes apart: the default has the grey 5 there, and the small
    // palette its own red and blue.
    EXPECT_EQ(back.palette[3 * 5], c.colours ? small.red[5] : 5);
    EXPECT_EQ(back.palette[3 * 5 + 2], c.colours ? small.blue[5] : 5);
    if (std::string(c.what) == "short") {
      // Entry 200 lies past the 159 that the short file holds.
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
    // The last case above had no palette, so these two are the only candidates. The one that must
    // lose is the damaged one, so a wrong choice would change the message. x.png is still there
    // from that case, hence -f.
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
  // Now only the damaged x.pal stays beside the CUT file. The empty stderr below therefore shows
  // that a palette named by --palette replaces the search and that the neighbour is not even
  // mentioned.
  fs::remove(at("x.PAL"));
  Result named = run("decode -f --palette " + at("elsewhere/colours") + " " + at("x.cut"));
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(readBack(at("x.png")).palette[3 * 5], small.red[5]);
}

// Standard input and output must give the same bytes as named files. Redirection needs a shell, so
// these commands go through std::system instead of the fixture's run.
TEST_F(Cutconv, PipesGiveWhatFilesGive) {
  SmallCut small;
  test::writeFile(at("x.cut"), small.cut);
  test::writeFile(at("x.PAL"), small.pal);
  ASSERT_EQ(run("decode " + at("x.cut")).status, 0);
  std::string viaPipe = at("piped.png");
  // Standard input has no neighbouring palette file, so the palette must be named for the output
  // to match the PNG decoded from x.cut.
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
  // Encoding makes two files, the picture and its palette, and a single output stream can carry
  // only one, so the command is refused with the status for misuse.
  EXPECT_EQ(encode.status, 2);
  EXPECT_NE(encode.err.find("needs its .PAL file beside it"), std::string::npos) << encode.err;
}

TEST_F(Cutconv, SalvageKeepsTheRowsBeforeTheDamage) {
  // Each row is a repeat packet and an end marker: 0x82 is the repeat bit with a count of 2, then
  // comes the index, then 0. With its length word a row takes 5 bytes, so dropping 7 removes row 3
  // and the last two bytes of row 2.
  Bytes good = test::cutFile(2, 4, {{0x82, 1, 0}, {0x82, 2, 0}, {0x82, 3, 0}, {0x82, 4, 0}});
  Bytes cut(good.begin(), good.end() - 7);  // the last row and a half are gone
  test::writeFile(at("x.cut"), cut);
  Result plain = run("decode " + at("x.cut"));
  EXPECT_EQ(plain.status, 1);
  // Without --salvage a damaged file gives no picture at all, not even the two good rows.
  EXPECT_FALSE(fs::exists(at("x.png")));
  Result salvage = run("decode --salvage " + at("x.cut"));
  EXPECT_EQ(salvage.status, 0) << salvage.err;
  EXPECT_NE(salvage.err.find(
                "x.cut: warning: rows 2 to 3 of 4 lost (damaged from row 2); salvaged the rest"),
            std::string::npos)
      << salvage.err;
  // The picture keeps its full height of 4; the two lost rows are filled with index 0.
  EXPECT_EQ(readBack(at("x.png")).pixels, (Bytes{1, 1, 2, 2, 0, 0, 0, 0}));
  // Bytes that are no CUT file at all, whatever their first words say, are not salvaged.
  test::writeFile(at("junk.cut"), Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'});
  // Read as little-endian words, the first four letters would claim a picture of 24935 by 25202.
  // Salvage must not turn that into a blank PNG of this size.
  Result junk = run("decode --salvage " + at("junk.cut"));
  EXPECT_EQ(junk.status, 1) << junk.err;
  EXPECT_FALSE(fs::exists(at("junk.png")));
}

// The same thirteen inputs are run with one job and with eight, and files, messages and status
// must not depend on which job finishes first.
TEST_F(Cutconv, ManyJobsGiveTheBytesOfOne) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    std::string name = "p" + std::to_string(i);
    // The pixel rows are the same in the twelve files but each palette has its own seed, so a
    // palette written beside the wrong picture shows in the comparison below.
    writePng(at(name + ".png"), 64, 16, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(64, 16),
             test::noise(768, i));
    names.push_back(at(name + ".png"));
  }
  test::writeFile(at("broken.png"), Bytes{1, 2, 3});
  // The broken file sits in the middle, at position 5, so its message has to keep its place and
  // the files after it must still be converted.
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
  // The two runs write to different folders, whose paths may stand in the messages, so the paths
  // are cut out before comparing. The search starts over after each cut and ends because the text
  // gets shorter; an empty folder name would match for ever, so it must not be passed.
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

// What a damaged or foreign file is, said in words: where the data ends, which row
// is wrong, or that it is a PNG.
TEST_F(Cutconv, DamageIsSaidWhereItWasFound) {
  // Each row takes 5 bytes, a length word and three bytes of packets. Cutting 4 bytes from the end
  // leaves half of row 2's length word, and cutting 2 leaves the length word and the first packet
  // byte.
  Bytes good = test::cutFile(2, 3, {{0x82, 1, 0}, {0x82, 2, 0}, {0x82, 3, 0}});
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
    // False where the lengths are sound and only the packets are wrong, which a walk from length
    // to length does not see; info is then not asked.
    bool infoRefuses;  // info walks only the rows' lengths
  };
  Bytes png;
  writePng(at("p.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  png = test::readFile(at("p.png"));
  const char* salvage = " (--salvage keeps the rows before it)";
  const char* nothing = " (no row before it to salvage)";
  for (const Case& c : std::vector<Case>{
           {"inside a length word", Bytes(good.begin(), good.end() - 4),
            "damaged in row 2 of 3: the file ends in this row", true},
           {"inside the packets", Bytes(good.begin(), good.end() - 2),
            "damaged in row 2 of 3: the file ends in this row", true},
           {"a zero length", test::cutFile(2, 3, {{0x82, 1, 0}, {}, {0x82, 3, 0}}),
            "damaged in row 1 of 3: the row has a length of 0", true},
           {"packets too long", test::cutFile(2, 3, {{0x82, 1, 0}, {0x82, 2, 0}, {0x83, 3, 0}}),
            "damaged in row 2 of 3: the row's packets run past its width", false},
           {"no end marker", test::cutFile(4, 1, {{4, 1, 2, 3, 4}}),
            "damaged in row 0 of 1: the row has no end marker", false},
           {"a literal past its data", test::cutFile(10, 1, {{5, 1, 0}}),
            "damaged in row 0 of 1: a packet runs past the row's data", false},
           {"a PNG", png, "is a PNG file, not a CUT file (encode makes a CUT file from it)", true},
           {"no header", Bytes{1, 0, 1, 0, 7, 0, 0x81}, "not a CUT file (bad header)", true},
       }) {
    test::writeFile(at("x.cut"), c.bytes);
    for (const char* command : {"decode", "info"}) {
      if (std::string(command) == "info" && !c.infoRefuses) continue;
      Result r = run(std::string(command) + " " + at("x.cut"));
      EXPECT_EQ(r.status, 1) << c.what;
      std::string said = "x.cut: " + std::string(c.message);
      // Row 0 has to be tested first, because its text also matches the general pattern below. The
      // files that are no CUT at all match neither and get no hint about salvage.
      if (said.find("damaged in row 0 ") != std::string::npos)
        said += nothing;
      else if (said.find("damaged in row ") != std::string::npos)
        said += salvage;
      // The line break belongs to the match, so a message with anything added after the expected
      // hint fails.
      EXPECT_NE(r.err.find(said + "\n"), std::string::npos)
          << command << ", " << c.what << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(at("x.png"))) << c.what;
  }
}

// info names the first damaged row, as decode does, also where the walk of the rows'
// lengths stops at a later one: the file is read again, in the same open file.
TEST_F(Cutconv, InfoNamesTheFirstDamagedRow) {
  // Row 1 claims 3 pixels in a width of 2, but its length is right, so a walk of the lengths
  // passes it and stops only at row 2. The answer must still be row 1.
  Bytes file = test::cutFile(2, 3, {{0x82, 1, 0}, {0x83, 2, 0}, {0x82, 3, 0}});
  file.resize(file.size() - 1);  // row 2 ends early, row 1 runs past the width
  test::writeFile(at("x.cut"), file);
  Result r = run("info " + at("x.cut"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("damaged in row 1 of 3: the row's packets run past its width"),
            std::string::npos)
      << r.err;
}

TEST_F(Cutconv, EncodeReadsStandardInput) {
  writePng(at("p.png"), 3, 2, PNG_COLOR_TYPE_PALETTE, 8, {{0, 1, 2}, {2, 1, 0}}, test::noise(9, 3));
  // An -o name ending in .cut is taken as the file itself, and the palette takes the same stem:
  // file.PAL here and piped.PAL below.
  ASSERT_EQ(run("encode -o " + at("file.cut") + " " + at("p.png")).status, 0);
  std::string command = program() + " encode - -o " + at("piped.cut") + " <" + at("p.png");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test::readFile(at("piped.cut")), test::readFile(at("file.cut")));
  EXPECT_EQ(test::readFile(at("piped.PAL")), test::readFile(at("file.PAL")));
  fs::create_directories(at("out"));
  command = program() + " encode -q - -o " + at("out") + " <" + at("p.png");
  ASSERT_EQ(std::system(command.c_str()), 0);
  // When -o is a folder the output needs a name of its own, and standard input has none to lend,
  // so it becomes stdin.
  EXPECT_TRUE(fs::exists(at("out/stdin.cut")));
}

// Changes that the suite once let through, each pinned by the case that shows it.
TEST_F(Cutconv, SalvageOfACutDamagedInItsFirstRow) {
  test::writeFile(
      at("x.cut"),
      test::cutFile(4, 3, {test::literalRow(test::noise(9, 2)), {0x84, 1, 0}, {0x84, 2, 0}}));
  // No row comes before the damage: nothing is salvaged, so the file fails.
  Result r = run("decode --salvage " + at("x.cut"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("x.cut: damaged in row 0 of 3: the row's packets run past its width (no "
                       "row before it to salvage)"),
            std::string::npos)
      << r.err;
  // Only the input is left: neither a PNG nor a temporary file may stay after the failure.
  EXPECT_EQ(listing(), (std::vector<std::string>{"x.cut"}));
}

TEST_F(Cutconv, AnInputThatCannotSeekIsReadAllTheSame) {
  if (throughLauncher()) GTEST_SKIP() << "a pipe's /dev/fd name is not a Windows path";
  SmallCut small;
  test::writeFile(at("x.cut"), small.cut);
  // Through a pipe, and cut short: both must end, and soon.
  std::string command = "timeout 20 bash -c '" + program() + " info <(cat " + at("x.cut") + ")' >" +
                        at("out.txt") + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << slurp(at("out.txt"));
  EXPECT_NE(slurp(at("out.txt")).find("3 x 3"), std::string::npos) << slurp(at("out.txt"));
  // Three bytes less leaves the last row incomplete, so through a pipe the end of the data has to
  // be noticed by reading, not from a file size.
  test::writeFile(at("short.cut"), Bytes(small.cut.begin(), small.cut.end() - 3));
  command = "timeout 20 bash -c '" + program() + " decode -o " + at("s.png") + " <(cat " +
            at("short.cut") + ")' >" + at("out.txt") + " 2>&1";
  int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code. The code is taken out of it, and both
  // timeout and bash pass on that of the program.
  EXPECT_EQ(WEXITSTATUS(raw), 1) << slurp(at("out.txt"));
  EXPECT_NE(slurp(at("out.txt")).find("damaged in row 2 of 3: the file ends in this row"),
            std::string::npos)
      << slurp(at("out.txt"));
}

// In a grey PNG the tRNS chunk names one shade as fully transparent, here 0, and pixels of other
// shades stay opaque. No alpha channel exists, so the encoder has to look for the chunk itself.
TEST_F(Cutconv, GreyWithATransparentShadeIsCompositedToo) {
  FILE* f = std::fopen(at("g.png").c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, 4, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color_16 transparent{};
  transparent.gray = 0;
  // The alpha table is only for palette images, so it is null with a count of 0, and the shade
  // goes in the last argument. It must be set before png_write_info, which writes the chunks that
  // precede the image data.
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
  DecodedPng back = readBack(at("back.png"));
  // The encoder chooses the numbering of the colours, so the pixel's index is followed into the
  // palette instead of being compared.
  const uint8_t* first = &back.palette[3 * back.pixels[0]];
  EXPECT_EQ(Bytes(first, first + 3), (Bytes{255, 255, 255})) << "the transparent pixel is white";
  const uint8_t* second = &back.palette[3 * back.pixels[1]];
  EXPECT_EQ(Bytes(second, second + 3), (Bytes{80, 80, 80}));
}

// Text and colour-profile chunks whose compressed streams end early, before and after
// the image data: cutconv reads none of them, so the picture converts as without them.
TEST_F(Cutconv, ChunksItDoesNotUseAreNeverInflated) {
  // 24 x 8 is 192 pixels, so there are at most 192 colours and the palette is exact; quantisation
  // plays no part in the comparison.
  Bytes pixels = test::noise(24 * 8 * 3, 4);
  std::vector<Bytes> rows;
  for (int y = 0; y < 8; ++y)
    rows.emplace_back(pixels.begin() + y * 72, pixels.begin() + (y + 1) * 72);
  writePng(at("plain.png"), 24, 8, PNG_COLOR_TYPE_RGB, 8, rows);
  const Bytes plain = test::readFile(at("plain.png"));
  Bytes text(4000, 'x');
  Bytes deflated(compressBound(text.size()));
  // Going in, size is the room in the buffer; after compress it is the length of the stream, which
  // the cut below and the whole copy further down rely on.
  uLongf size = deflated.size();
  ASSERT_EQ(compress(deflated.data(), &size, text.data(), text.size()), Z_OK);
  // A third of a valid stream starts properly and then stops, so inflating it would run out of
  // input.
  const Bytes cut(deflated.begin(), deflated.begin() + static_cast<long>(size / 3));
  auto with = [](Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The bytes before the stream are the chunk's own fields: a keyword ended by 0 and the
  // compression method 0. In iTXt there is also the flag 1 for compressed text, and two empty
  // strings, each ended by 0.
  const Bytes zTXt = pngChunk("zTXt", with({'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}, cut));
  const Bytes iTXt = pngChunk("iTXt", with({'T', 'i', 't', 'l', 'e', 0, 1, 0, 0, 0}, cut));
  const Bytes iCCP = pngChunk("iCCP", with({'i', 'c', 'c', 0, 0}, cut));
  const Bytes chunks = with(with(zTXt, iTXt), iCCP);
  // After the signature and IHDR (8 + 25 bytes), and before IEND (the last 12).
  Bytes damaged(plain.begin(), plain.begin() + 33);
  // The 33 bytes already copied are followed by the three chunks, then by the rest of the picture
  // up to IEND. The next line adds the chunks once more, so they also come after the image data.
  damaged = with(with(damaged, chunks), Bytes(plain.begin() + 33, plain.end() - 12));
  damaged = with(with(damaged, chunks), Bytes(plain.end() - 12, plain.end()));
  test::writeFile(at("damaged.png"), damaged);
  ASSERT_EQ(run("encode " + at("plain.png")).status, 0);
  Result r = run("encode " + at("damaged.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::readFile(at("damaged.cut")), test::readFile(at("plain.cut")));
  EXPECT_EQ(test::readFile(at("damaged.PAL")), test::readFile(at("plain.PAL")));
  // libpng reads a chunk it does not skip, and starts a zlib stream for each one
  // compressed, whether it is damaged or not: the image data is the only stream.
  if (throughLauncher()) return;  // no preloading into a Windows program
  // With an intact stream no error would give the reading away, so only the count of streams can
  // show it.
  const Bytes whole(deflated.begin(), deflated.begin() + static_cast<long>(size));
  test::writeFile(at("whole.png"), with(with(Bytes(plain.begin(), plain.begin() + 33),
                                             with(pngChunk("zTXt", with({'C', 0, 0}, whole)),
                                                  Bytes(plain.begin() + 33, plain.end() - 12))),
                                        Bytes(plain.end() - 12, plain.end())));
  for (const char* name : {"plain", "damaged", "whole"}) {
    // The preloaded library leaves its count in the file named by INFLATE_COUNT. AddressSanitizer
    // normally insists on being the first library loaded, and the option turns that check off so
    // that a sanitized build starts too.
    std::string command = std::string("INFLATE_COUNT=") + at("count.txt") +
                          " LD_PRELOAD=" INFLATE_COUNTER_PATH
                          " ASAN_OPTIONS=verify_asan_link_order=0 " +
                          program() + " encode -f " + at(name + std::string(".png"));
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    EXPECT_EQ(slurp(at("count.txt")), "1\n") << name << ": zlib streams started";
  }
}

// thumbnail: the picture shrunk to fit the square, each pixel the mean colour of the box
// of pixels it stands for, as an RGB PNG; a picture that fits keeps its size.
TEST_F(Cutconv, ThumbnailsAverageBoxesAndKeepTheShape) {
  // Index i is the colour (10 i, 20 i, 3 i).
  Bytes red(256), green(256), blue(256);
  // The products wrap past 255 (20 * 13 is 260), but the pictures here use indices up to 9, whose
  // largest value is 180.
  for (int i = 0; i < 256; ++i) {
    red[i] = static_cast<uint8_t>(10 * i);
    green[i] = static_cast<uint8_t>(20 * i);
    blue[i] = static_cast<uint8_t>(3 * i);
  }
  test::writeFile(at("p.PAL"), test::paletteFile(red, green, blue));
  fs::copy_file(at("p.PAL"), at("tall.PAL"));
  // 6 x 4: 2 x 2 boxes of indices {1, 3, 5, 7}, {2, 2, 2, 2}, {0, 0, 0, 5} in the top
  // half; the bottom half repeats it.
  const std::vector<Bytes> rows = {test::literalRow({1, 3, 2, 2, 0, 0}),
                                   test::literalRow({5, 7, 2, 2, 0, 5})};
  test::writeFile(at("p.cut"), test::cutFile(6, 4, {rows[0], rows[1], rows[0], rows[1]}));
  test::writeFile(at("out.png"), Bytes{'o', 'l', 'd'});  // the thumbnailer's own file
  // Unlike encode and decode elsewhere in these tests, this needs no -f: the output file exists
  // beforehand and is replaced.
  Result r = run("thumbnail -s 3 " + at("p.cut") + " " + at("out.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  uint32_t width, height;
  Bytes rgb;
  ASSERT_TRUE(readRgb(at("out.png"), width, height, rgb));
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 2u);
  // Means of 4, 2 and 1.25 (12.5, 25, 3.75 rounded to the nearest).
  const Bytes row = {40, 80, 12, 20, 40, 6, 13, 25, 4};
  // In the first box the indices 1, 3, 5 and 7 have the mean 4, which gives 40, 80, 12. In the
  // last, 12.5 goes up to 13 and 3.75 to 4. The picture's two halves are alike, so the row comes
  // twice.
  EXPECT_EQ(rgb, test::concat({row, row}));

  // A picture that fits keeps its size; a long one keeps its shape, at least a pixel.
  test::writeFile(at("tall.cut"),
                  test::cutFile(1, 600, std::vector<Bytes>(600, test::literalRow({9}))));
  // Without a size the limit is 256. Shrinking 1 x 600 to that height would leave a width of 0.43,
  // which is raised to 1.
  for (const auto& [args, w, h] : std::vector<std::tuple<std::string, uint32_t, uint32_t>>{
           {"-s 256 " + at("p.cut"), 6, 4},
           {at("tall.cut"), 1, 256},
           {"--size=60 " + at("tall.cut"), 1, 60}}) {
    Result t = run("thumbnail " + args + " " + at("t.png"));
    ASSERT_EQ(t.status, 0) << args << ": " << t.err;
    ASSERT_TRUE(readRgb(at("t.png"), width, height, rgb)) << args;
    EXPECT_EQ(width, w) << args;
    EXPECT_EQ(height, h) << args;
  }
  // rgb still holds the last case of the loop, the tall picture of index 9, so a change in the
  // order of the cases changes this expectation. The mean of equal pixels must be exactly their
  // colour.
  EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), (Bytes{90, 180, 27}));

  // A file that is no CUT gives no thumbnail, and the old file stays.
  test::writeFile(at("bad.cut"), Bytes{1, 2, 3});
  Result bad = run("thumbnail " + at("bad.cut") + " " + at("out.png"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(readRgb(at("out.png"), width, height, rgb), true) << "the earlier thumbnail";

  // Without the picture's colours there is no thumbnail, and nothing is written: a
  // thumbnailer in a sandbox sees the CUT file alone, and a grey picture would be kept
  // as the file's look. --palette names the colours.
  fs::copy_file(at("p.cut"), at("alone.cut"));
  fs::copy_file(at("p.cut"), at("broken.cut"));
  test::writeFile(at("broken.PAL"), Bytes{'n', 'o'});
  test::writeFile(at("empty.png"), Bytes{});  // what a thumbnailer hands over
  for (const auto& [input, message] : std::vector<std::pair<std::string, std::string>>{
           {"alone.cut",
            "alone.cut: no palette file beside it; no thumbnail without the "
            "picture's colours (--palette names one)"},
           {"broken.cut", "broken.PAL: damaged"}}) {
    Result none = run("thumbnail " + at(input) + " " + at("empty.png"));
    EXPECT_EQ(none.status, 1) << input;
    EXPECT_NE(none.err.find(message), std::string::npos) << none.err;
    // The placeholder must still have no bytes after a failure.
    EXPECT_EQ(test::readFile(at("empty.png")), Bytes{}) << input;
  }
  // rfind with position 0 can match only at the start, so this asks whether a name begins with
  // .cutconv, as a leftover temporary file would.
  for (const std::string& name : listing()) EXPECT_NE(name.rfind(".cutconv", 0), 0u) << name;
  Result named =
      run("thumbnail --palette " + at("p.PAL") + " " + at("alone.cut") + " " + at("empty.png"));
  EXPECT_EQ(named.status, 0) << named.err;
  ASSERT_TRUE(readRgb(at("empty.png"), width, height, rgb));
  EXPECT_EQ(rgb.size(), 6u * 4 * 3) << "the picture, with its colours";

  // Command lines that must be refused with 2: no output, one name too many, a size of 0, an
  // output name ending in .cut, and thumbnail's size option given to decode.
  for (const char* args :
       {"thumbnail a.cut", "thumbnail a.cut b.png c.png", "thumbnail -s 0 a.cut b.png",
        "thumbnail a.cut b.cut", "decode -s 9 a.cut"}) {
    EXPECT_EQ(run(args).status, 2) << args;
  }
}

// --no-dither and --dither each do what they say: a picture of more than 256 colours
// quantised with dithering (the default) is not the one quantised without.
TEST_F(Cutconv, DitheringFollowsItsOptions) {
  const Bytes pixels = test::noise(32 * 32 * 3, 9);
  std::vector<Bytes> rows;
  for (int y = 0; y < 32; ++y)
    rows.emplace_back(pixels.begin() + y * 96, pixels.begin() + (y + 1) * 96);
  writePng(at("many.png"), 32, 32, PNG_COLOR_TYPE_RGB, 8, rows);
  // Returns the bytes of many.cut after encoding with the given option; -f is needed because each
  // call writes the same file. EXPECT is used because a gtest ASSERT returns without a value,
  // which a function that returns one cannot do.
  auto encoded = [&](const std::string& option) {
    Result r = run("encode -f " + option + " " + at("many.png"));
    EXPECT_EQ(r.status, 0) << option << ": " << r.err;
    return test::readFile(at("many.cut"));
  };
  const Bytes byDefault = encoded("");
  // This also needs two runs with the same settings to give the same bytes.
  EXPECT_EQ(encoded("--dither"), byDefault);
  EXPECT_NE(encoded("--no-dither"), byDefault);
  EXPECT_EQ(encoded("--dither --no-dither"), encoded("--no-dither")) << "the last one counts";
}

// A CUT file cannot be longer than its header allows (height rows of a length word and at
// most 65535 bytes): a stream that never ends is read no further than that.
TEST_F(Cutconv, AnEndlessInputIsReadNoFurtherThanACutCanBe) {
  if (throughLauncher()) GTEST_SKIP() << "a pipe's /dev/fd name is not a Windows path";
  // With a height of 1 the limit is the 6-byte header, a length word and 65535 bytes, 65543 in
  // all, so reading must stop soon after that.
  test::writeFile(at("one.cut"), test::cutFile(2, 1, {{0x82, 7, 0}}));
  struct Case {
    std::string feed;  // what the pipe carries, for ever
    int status;
    std::string said;
  };
  // From zeros alone the header is bad and the file fails. In the second case a complete picture
  // comes first, and the endless zeros after it must neither hold up the answer nor turn it into
  // an error.
  for (const Case& c : std::vector<Case>{
           {"cat /dev/zero", 1, "not a CUT file"},
           {"cat " + at("one.cut") + " /dev/zero", 0, "2 x 1, 8 bits per pixel"},
       }) {
    std::string command =
        "timeout 60 bash -c '" + program() + " info <(" + c.feed + ")' >" + at("out.txt") + " 2>&1";
    int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.feed << ": " << slurp(at("out.txt"));
    EXPECT_NE(slurp(at("out.txt")).find(c.said), std::string::npos) << slurp(at("out.txt"));
  }
}

// Memory that runs out anywhere in a quantisation fails the file and never the program:
// under address space limits 1 MiB apart, up to the first that leave room for the
// whole picture, each allocation the quantiser makes fails in some run (it once freed a
// null pointer then, and crashed).
TEST_F(Cutconv, QuantisingThatRunsOutOfMemoryFailsTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not start under a small address space";
#endif
  if (throughLauncher()) GTEST_SKIP() << "Wine does not start under a small address space";
  // 262144 pixels of noise have far more than 256 colours, so the encoder has to quantise.
  const uint32_t side = 512;
  const Bytes noise = test::noise(side * side * 3, 91);
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < side; ++y)
    rows.emplace_back(noise.begin() + y * side * 3, noise.begin() + (y + 1) * side * 3);
  writePng(at("noise.png"), side, side, PNG_COLOR_TYPE_RGB, 8, rows);
  int outOfMemory = 0, done = 0;
  // The limit rises until two runs have succeeded. The ceiling of 96 MiB ends the loop if that
  // never happens, and the last check then fails.
  for (int mib = 8; mib <= 96 && done < 2; ++mib) {
    // ulimit -v counts in KiB, hence the factor of 1024. It is set in the bash started for this
    // one run, so the test program keeps its own address space.
    const std::string command = "ulimit -v " + std::to_string(mib * 1024) + "; " + program() +
                                " encode -q -f -j 1 " + at("noise.png") + " >/dev/null 2>" +
                                at("err.txt");
    const int raw = std::system(("bash -c '" + command + "'").c_str());
    // A crash shows either here, as an end by signal, or in the next check, when a shell turns it
    // into 128 plus the signal's number, such as 139 for a segmentation fault.
    ASSERT_TRUE(WIFEXITED(raw)) << mib << " MiB";
    const int status = WEXITSTATUS(raw);
    ASSERT_LE(status, 1) << mib << " MiB: " << slurp(at("err.txt"));
    // A status of 1 for some other reason is not counted, so the total below stands for runs that
    // reported the lack of memory.
    if (status == 1 && slurp(at("err.txt")).find("out of memory") != std::string::npos)
      ++outOfMemory;
    done += status == 0;
  }
  EXPECT_GT(outOfMemory, 3) << "the limits reached the quantiser's allocations";
  EXPECT_EQ(done, 2) << "a limit leaves room for the picture";
}

}  // namespace
}  // namespace cutconv_test
