// SPDX-License-Identifier: MIT
// cutconv end to end and in part: what a batch settles before it runs (an input named
// twice, the palette each input reads, one listing a folder), and the room its jobs
// share in the address space.

#include <atomic>

#include "tests/tools/cutconv_fixture.h"
#include "tools/cutconv/folder_names.h"
#include "tools/cutconv/memory_budget.h"
#include "tools/cutconv/report.h"
#include "tools/cutconv/system.h"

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

TEST(FolderNames, AFolderIsListedOnceAndEverySpellingOfThePaletteFound) {
  const fs::path dir = fs::temp_directory_path() / ("folder-names-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const char* name : {"x.pal", "x.PAL", "x.Pal", "X.PAL", "x.cut", "xy.PAL", "x.PALE"})
    test::writeFile((dir / name).string(), {});
  cutconv::FolderNames names;
  EXPECT_EQ(names.palettes(dir.string(), "x"),
            (std::vector<std::string>{"x.PAL", "x.Pal", "x.pal"}));
  EXPECT_EQ(names.palettes(dir.string(), "X"), (std::vector<std::string>{"X.PAL"}));
  // A name made after the listing is not seen: the folder is not listed again.
  test::writeFile((dir / "y.PAL").string(), {});
  EXPECT_EQ(names.palettes(dir.string(), "y"), std::vector<std::string>{});
  EXPECT_EQ(names.palettes((dir / "." / "").string(), "y"), std::vector<std::string>{})
      << "another spelling of the folder";
  EXPECT_EQ(cutconv::FolderNames().palettes(dir.string(), "y"),
            (std::vector<std::string>{"y.PAL"}));
  EXPECT_EQ(names.palettes((dir / "missing").string(), "x"), std::vector<std::string>{});
  fs::remove_all(dir);
}

// Admission into a budget, with threads standing for jobs: what waits is seen waiting
// before what it waits for is given back, so no case depends on timing.
struct Job {
  cutconv::MemoryBudget& budget;
  uint64_t bytes;
  std::atomic<bool> admitted{false}, done{false};
  std::thread thread;
  Job(cutconv::MemoryBudget& b, uint64_t n) : budget(b), bytes(n) {
    thread = std::thread([this] {
      cutconv::MemoryBudget::Hold hold = budget.admit(bytes);
      admitted = true;
      while (!done) std::this_thread::yield();
    });
  }
  void finish() {
    done = true;
    thread.join();
  }
};

void waitUntilWaiting(cutconv::MemoryBudget& budget, unsigned count) {
  while (budget.waiting() != count) std::this_thread::yield();
}

void waitUntilAdmitted(const Job& job) {
  while (!job.admitted) std::this_thread::yield();
}

TEST(MemoryBudget, AJobWaitsUntilItFitsBesideTheRunningOnes) {
  cutconv::MemoryBudget budget(10);
  Job a(budget, 6);
  waitUntilAdmitted(a);
  Job fits(budget, 4);
  waitUntilAdmitted(fits);  // 6 + 4 fit the 10
  Job b(budget, 5);
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(b.admitted);
  a.finish();
  waitUntilAdmitted(b);
  EXPECT_EQ(budget.waiting(), 0u);
  fits.finish();
  b.finish();
}

TEST(MemoryBudget, AJobLargerThanTheBudgetRunsAlone) {
  cutconv::MemoryBudget budget(10);
  Job small(budget, 1);
  waitUntilAdmitted(small);
  Job huge(budget, 25);
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(huge.admitted) << "not beside another";
  small.finish();
  waitUntilAdmitted(huge);
  Job next(budget, 1);
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(next.admitted) << "nothing beside it";
  huge.finish();
  waitUntilAdmitted(next);
  next.finish();
}

TEST(MemoryBudget, JobsAreAdmittedInTheOrderTheyAsk) {
  cutconv::MemoryBudget budget(10);
  Job a(budget, 6);
  waitUntilAdmitted(a);
  Job big(budget, 8);
  waitUntilWaiting(budget, 1);
  Job small(budget, 3);  // would fit beside a, but big asked first
  waitUntilWaiting(budget, 2);
  EXPECT_FALSE(small.admitted);
  a.finish();
  waitUntilAdmitted(big);
  waitUntilWaiting(budget, 1);
  EXPECT_FALSE(small.admitted) << "8 + 3 do not fit";
  big.finish();
  waitUntilAdmitted(small);
  small.finish();
}

TEST(MemoryBudget, TwoTruecolourPicturesOf16384SquareDoNotFitA32BitProcessTogether) {
  struct Case {
    uint32_t width, height;
    bool indexed, interlaced;
    uint64_t bytes;
  };
  for (const Case& c : {Case{16384, 16384, false, false, uint64_t{8} << 28},
                        Case{16384, 16384, true, true, uint64_t{4} << 28},
                        Case{100, 10, true, false, 2000}, Case{100, 10, false, true, 16000}}) {
    EXPECT_EQ(cutconv::wholePictureBytes(c.width, c.height, c.indexed, c.interlaced), c.bytes)
        << c.width << " x " << c.height;
  }
  if (sizeof(void*) == 4 && cutconv::sys::addressSpaceLeft() == UINT64_MAX) {
    const uint64_t one = cutconv::wholePictureBytes(16384, 16384, false, false);
    EXPECT_LT(cutconv::MemoryBudget::forThisProcess(), 2 * one);
    EXPECT_GE(cutconv::MemoryBudget::forThisProcess(), uint64_t{1} << 30);
  }
}

// A job that runs out of memory beside others says how to give it more.
TEST(Report, OutOfMemoryBesideOtherJobsSaysToLowerJobs) {
  struct Case {
    bool besideOthers;
    const char* reason;
    bool hint;
  };
  for (const Case& c : {Case{true, "out of memory (the picture needs 2048 MiB)", true},
                        Case{true, "out of memory", true}, Case{false, "out of memory", false},
                        Case{true, "damaged PNG (CRC error)", false}}) {
    cutconv::Report report(false, c.besideOthers);
    report.error("x.png", c.reason);
    const std::string said = report.errText();
    EXPECT_EQ(said.rfind(std::string("cutconv: x.png: ") + c.reason, 0), 0u) << said;
    EXPECT_EQ(said.find("a lower -j") != std::string::npos, c.hint) << said;
  }
}

}  // namespace
}  // namespace cutconv_test
