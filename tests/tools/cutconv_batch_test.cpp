// SPDX-License-Identifier: MIT
// cutconv end to end: what a batch settles before it runs (an input named twice, the
// palette each input reads, one listing a folder).

#include "tests/tools/cutconv_fixture.h"

namespace cutconv_test {
namespace {

TEST_F(Cutconv, AnInputNamedTwiceIsAUsageErrorWhateverTheJobs) {
  SmallCut small;
  test::writeFile(at("a.cut"), small.cut);
  writePng(at("a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  fs::create_hard_link(at("a.cut"), at("hard.cut"));
  const bool links = !throughLauncher();  // Wine shows a Unix link as the file it names
  if (links) fs::create_symlink("a.cut", at("soft.cut"));
  struct Case {
    std::string inputs, said;
    bool posixOnly;
  };
  const std::vector<Case> cases{
      {at("a.cut") + " " + at("a.cut"), at("a.cut") + " is named twice", false},
      {at("a.cut") + " " + at("hard.cut"), at("a.cut") + " and " + at("hard.cut") + " are the same",
       false},
      {at("soft.cut") + " " + at("a.cut"), at("soft.cut") + " and " + at("a.cut") + " are the same",
       true},
      {at("missing.cut") + " " + at("missing.cut"), at("missing.cut") + " is named twice", false},
      {"- -", "standard input (-) is named twice", false},
  };
  fs::create_directories(at("out"));
  const std::vector<std::string> before = listing();
  for (const Case& c : cases) {
    if (c.posixOnly && !links) continue;
    for (const std::string& command :
         {"decode -f -o " + at("out"), std::string("info"), "encode -f -o " + at("out")}) {
      for (const char* jobs : {"-j1", "-j2"}) {
        std::string args = command + " " + jobs + " " + c.inputs;
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.err;
        EXPECT_NE(r.err.find("cutconv: " + c.said), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(listing(), before) << args << ": nothing written";
        EXPECT_TRUE(fs::is_empty(at("out"))) << args;
      }
    }
  }
  // Two names of two files are two inputs.
  test::writeFile(at("b.cut"), small.cut);
  EXPECT_EQ(run("info " + at("a.cut") + " " + at("b.cut")).status, 0);
}

// A pair lives together beside the file that holds the pixels: a linked CUT reads the
// palette beside what the link leads to, and only when there is none the one beside
// the link.
TEST_F(Cutconv, ALinkedCutReadsThePaletteBesideItsTarget) {
  if (throughLauncher()) GTEST_SKIP() << "Wine shows a Unix link as the file it names";
  SmallCut small;
  const Bytes otherRed = test::noise(256, 21);
  ASSERT_NE(otherRed[5], small.red[5]);
  const Bytes beside = test::paletteFile(otherRed, test::noise(256, 22), test::noise(256, 23));
  fs::create_directories(at("store"));
  fs::create_directories(at("work"));
  test::writeFile(at("store/pic.cut"), small.cut);
  test::writeFile(at("store/pic.pal"), small.pal);  // any spelling counts beside the target
  test::writeFile(at("work/a.PAL"), beside);
  test::writeFile(at("work/chain.PAL"), beside);
  fs::create_symlink("../store/pic.cut", at("work/a.cut"));
  fs::create_symlink("a.cut", at("work/chain.cut"));  // a link to the link
  for (const char* name : {"a", "chain"}) {
    SCOPED_TRACE(name);
    const std::string cut = at(std::string("work/") + name + ".cut");
    Result info = run("info " + cut);
    EXPECT_NE(info.out.find("palette " + at("work/../store/pic.pal")), std::string::npos)
        << info.out;
    ASSERT_EQ(run("decode -q -f " + cut + " -o " + at("out.png")).status, 0);
    EXPECT_EQ(readBack(at("out.png")).palette[3 * 5], small.red[5]);
    Result thumbnail = run("thumbnail " + cut + " " + at("thumb.png"));
    ASSERT_EQ(thumbnail.status, 0) << thumbnail.err;
    uint32_t width = 0, height = 0;
    Bytes rgb;
    ASSERT_TRUE(readRgb(at("thumb.png"), width, height, rgb));
    // Pixel 0 of row 0 is index 1.
    EXPECT_EQ((Bytes{rgb[0], rgb[1], rgb[2]}),
              (Bytes{small.red[1], small.green[1], small.blue[1]}));
  }
  // None beside the target: the one beside the link.
  fs::remove(at("store/pic.pal"));
  Result info = run("info " + at("work/a.cut"));
  EXPECT_NE(info.out.find("palette " + at("work/a.PAL")), std::string::npos) << info.out;
  ASSERT_EQ(run("decode -q -f " + at("work/a.cut") + " -o " + at("out.png")).status, 0);
  EXPECT_EQ(readBack(at("out.png")).palette[3 * 5], otherRed[5]);
}

// Each input's palette is found once, through one listing of its folder for the whole
// batch: a folder of n pictures is not listed n times (or twice n).
TEST_F(Cutconv, AFolderIsListedOncePerBatch) {
  if (throughLauncher()) GTEST_SKIP() << "counts the Linux program's calls";
  SmallCut small;
  fs::create_directories(at("pictures"));
  fs::create_directories(at("out"));
  std::string inputs;
  for (int i = 0; i < 40; ++i) {
    const std::string stem = at("pictures/p" + std::to_string(i));
    test::writeFile(stem + ".cut", small.cut);
    if (i % 2 == 0) test::writeFile(stem + ".pal", small.pal);
    inputs += " " + stem + ".cut";
  }
  for (const std::string& args : {"decode -q -j4 -o " + at("out") + inputs, "info -j4" + inputs}) {
    SCOPED_TRACE(args.substr(0, 10));
    const std::string count = at("listings.txt");
    const std::string line = "LD_PRELOAD=" LISTING_COUNTER_PATH
                             " ASAN_OPTIONS=verify_asan_link_order=0 CUTCONV_LISTINGS=" +
                             count + " " + program() + " " + args + " >" + at("said.txt") + " 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << slurp(at("said.txt"));
    EXPECT_EQ(slurp(count), "1\n") << "folders listed";
    fs::remove(count);
  }
  EXPECT_EQ(readBack(at("out/p2.png")).palette[3 * 5], small.red[5]) << "its palette was found";
  EXPECT_NE(readBack(at("out/p3.png")).palette[3 * 5], small.red[5]) << "p3 has none";
}

}  // namespace
}  // namespace cutconv_test
