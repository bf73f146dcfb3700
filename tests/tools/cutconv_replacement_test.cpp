// SPDX-License-Identifier: MIT
// cutconv end to end: outputs replace what is there whole or not at all: a full disk, a signal, a
// failed sync, links, modes and collisions.

#include "tests/tools/cutconv_fixture.h"

namespace cutconv_test {
namespace {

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

TEST_F(Cutconv, AFullDiskLeavesTheOldOutputsAndNoLeftovers) {
  writePng(at("pic.png"), 300, 80, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(300, 80),
           test::noise(768, 5));
  ASSERT_EQ(run("encode -o " + at("good.cut") + " " + at("pic.png")).status, 0);
  ASSERT_EQ(run("decode -o " + at("good.png") + " " + at("good.cut")).status, 0);
  const long cutSize = static_cast<long>(fs::file_size(at("good.cut")));
  const long pngSize = static_cast<long>(fs::file_size(at("good.png")));
  ASSERT_GT(cutSize, 4096) << "large enough to fail after the palette fits";
  const Bytes old{'o', 'l', 'd'};
  test::writeFile(at("pic.cut"), old);
  test::writeFile(at("pic.PAL"), old);
  test::writeFile(at("out.png"), old);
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
    EXPECT_NE(r.err.find("cutconv: " + target + ": " + tooLarge()), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(at("pic.cut")), old);
    EXPECT_EQ(test::readFile(at("pic.PAL")), old);
    EXPECT_EQ(test::readFile(at("out.png")), old);
    EXPECT_EQ(listing(), before) << "no temporary is left behind";
  }
}

TEST_F(Cutconv, APaletteThatCannotBeWrittenFailsTheEncode) {
  // The image fits under the limit and its palette does not.
  writePng(at("pic.png"), 4, 4, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(4, 4), test::noise(768, 5));
  Result r = runLimited({"encode", at("pic.png")}, 1000);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cutconv: " + at("pic.PAL") + ": " + tooLarge()), std::string::npos)
      << r.err;
  EXPECT_EQ(listing(), (std::vector<std::string>{"pic.png"}));
}

TEST_F(Cutconv, WhenThePaletteCannotReplaceItsTargetTheImageIsPutBack) {
  // A folder comes where the palette goes while cutconv is at work, after its targets
  // were checked and its temporaries made: the image's rename works, the palette's
  // cannot. The picture comes through a pipe to hold cutconv there, which Wine cannot
  // open as a file.
  if (throughLauncher()) GTEST_SKIP() << "Wine opens no FIFO";
  writePng(at("src.png"), 4, 4, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(4, 4), test::noise(768, 5));
  const Bytes png = test::readFile(at("src.png"));
  fs::remove(at("src.png"));
  for (bool hadImage : {true, false}) {
    SCOPED_TRACE(hadImage ? "an old image" : "no old image");
    if (hadImage) test::writeFile(at("pic.cut"), Bytes{'o', 'l', 'd'});
    ASSERT_EQ(mkfifo(at("pic.png").c_str(), 0600), 0);
    Child child = start({"encode", "--force", at("pic.png")});
    int writer = open(at("pic.png").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    fs::create_directories(at("pic.PAL/inside"));
    ASSERT_EQ(write(writer, png.data(), png.size()), static_cast<ssize_t>(png.size()));
    close(writer);
    Result r = finish(child);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cutconv: " + at("pic.PAL") + ": "), std::string::npos) << r.err;
    if (hadImage) {
      EXPECT_EQ(test::readFile(at("pic.cut")), (Bytes{'o', 'l', 'd'}));
      fs::remove(at("pic.cut"));
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"pic.PAL", "pic.png"}));
    fs::remove(at("pic.png"));
    fs::remove_all(at("pic.PAL"));
  }
}

TEST_F(Cutconv, ASignalRemovesTheWorkInProgress) {
  // Wine can open no FIFO as a file: there the input is a picture large enough to be
  // caught mid-save, and only SIGINT reaches the Windows program, as Ctrl+C (Wine ends
  // it outright on SIGTERM and SIGHUP, which Windows does not have).
  const bool fifo = !throughLauncher();
  const uint32_t width = fifo ? 600 : 6000, height = fifo ? 400 : 3000;
  writePng(at("src.png"), width, height, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(width, height),
           test::noise(768, 5));
  const Bytes png = test::readFile(at("src.png"));
  fs::remove(at("src.png"));
  std::vector<int> signals{SIGINT};
  if (fifo) signals.insert(signals.end(), {SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGPIPE});
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    int writer = -1;
    if (fifo) {
      ASSERT_EQ(mkfifo(at("in.png").c_str(), 0600), 0);
    } else {
      test::writeFile(at("in.png"), png);
    }
    Child child = start({"encode", "-o", at("out.cut"), at("in.png")}, -1, -1, true);
    if (fifo) {
      // Half the picture, then the writer waits: cutconv is mid-save, its outputs open.
      writer = open(at("in.png").c_str(), O_WRONLY);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, png.data(), png.size() / 2), static_cast<ssize_t>(png.size() / 2));
    }
    auto inProgress = [&] {
      for (const std::string& name : listing()) {
        if (name.rfind(".cutconv", 0) == 0) return true;
      }
      return false;
    };
    for (int i = 0; i < 5000 && !inProgress(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(inProgress());
    kill(child.pid, sig);
    Result r = finish(child);
    if (writer >= 0) close(writer);
    EXPECT_EQ(r.status, 128 + sig);
    fs::remove(at("in.png"));
    // A file deleted while open goes when its last handle closes; Wine's server closes
    // those of a process it ended only after the process is gone.
    for (int i = 0; i < 5000 && throughLauncher() && !listing().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(listing(), std::vector<std::string>{}) << "no output, no temporary";
  }
}

// A write past the file size limit raises SIGXFSZ in the thread that wrote: the run
// ends as the signal would end it, without what it was writing, and says why.
TEST_F(Cutconv, AFileSizeLimitEndsTheRunWithoutLeftovers) {
  if (throughLauncher()) GTEST_SKIP() << "Windows has no file size limit";
  writePng(at("pic.png"), 300, 80, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(300, 80),
           test::noise(768, 5));
  ASSERT_EQ(run("encode -o " + at("good.cut") + " " + at("pic.png")).status, 0);
  const Bytes old{'o', 'l', 'd'};
  test::writeFile(at("pic.cut"), old);
  test::writeFile(at("out.png"), old);
  const std::vector<std::string> before = listing();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"encode", "-f", at("pic.png")},
           {"decode", "-f", "-j2", "-o", at("out.png"), at("good.cut")},
       }) {
    SCOPED_TRACE(args[0]);
    Result r = finish(start(args, 1000, -1, true));
    EXPECT_EQ(r.status, 128 + SIGXFSZ);
    EXPECT_NE(r.err.find("cutconv: file size limit exceeded"), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(at("pic.cut")), old);
    EXPECT_EQ(test::readFile(at("out.png")), old);
    EXPECT_EQ(listing(), before) << "no temporary is left behind";
  }
}

// Standard output into a pipe whose reader has gone: the run ends with SIGPIPE's status.
TEST_F(Cutconv, APipeClosedOnStandardOutputEndsTheRun) {
  if (throughLauncher()) GTEST_SKIP() << "Windows has no SIGPIPE";
  writePng(at("pic.png"), 2000, 1000, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(2000, 1000),
           test::noise(768, 5));
  ASSERT_EQ(run("encode -o " + at("pic.cut") + " " + at("pic.png")).status, 0);
  Child child = start({"decode", "--png-level", "0", "-o", "-", at("pic.cut")});
  char head[100];
  ASSERT_EQ(read(child.out, head, sizeof(head)), static_cast<ssize_t>(sizeof(head)));
  close(child.out);
  child.out = -1;
  Result r = finish(child);
  EXPECT_EQ(r.status, 128 + SIGPIPE) << r.err;
}

TEST_F(Cutconv, CollidingOutputsAndInputsAsOutputsWriteNothing) {
  writePng(at("a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  const Bytes input = test::readFile(at("a.png"));
  fs::create_directories(at("sub"));
  writePng(at("sub/a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{2}});
  fs::create_directories(at("out"));
  Result collide = run("encode -o " + at("out") + " " + at("a.png") + " " + at("sub/a.png"));
  EXPECT_EQ(collide.status, 1);
  EXPECT_NE(collide.err.find("would both write"), std::string::npos) << collide.err;
  EXPECT_TRUE(fs::is_empty(at("out")));
  // An output that is the input under another name: a link to it.
  fs::create_symlink(at("a.png"), at("link.cut"));
  Result self = run("encode -f -o " + at("link.cut") + " " + at("a.png"));
  EXPECT_EQ(self.status, 1);
  EXPECT_NE(self.err.find("would be replaced"), std::string::npos) << self.err;
  EXPECT_EQ(test::readFile(at("a.png")), input);
}

TEST_F(Cutconv, ForceKeepsModeAndWritesThroughLinks) {
  writePng(at("a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  test::writeFile(at("a.cut"), Bytes{'o', 'l', 'd'});
  fs::permissions(at("a.cut"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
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

// Every file a command reads is an input that no output may replace, whatever name
// the output gives it: the palette found beside the image, --palette, through a link.
TEST_F(Cutconv, NoOutputReplacesAFileThatIsRead) {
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
  fs::create_symlink("tgt/q2.cut", at("q.cut"));
  fs::create_symlink("tgt/q2.PAL", at("q.PAL"));
  mode_t mask = umask(022);
  umask(mask);
  Result encode = run("encode -f " + at("q.png"));
  EXPECT_EQ(encode.status, 0) << encode.err;
  EXPECT_TRUE(fs::is_symlink(at("q.cut")));
  ASSERT_TRUE(fs::is_regular_file(at("tgt/q2.cut")));
  EXPECT_TRUE(fs::is_regular_file(at("tgt/q2.PAL")));
  struct stat st {};
  ASSERT_EQ(stat(at("tgt/q2.cut").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  fs::create_symlink("tgt/back.png", at("q2.png"));
  Result decode = run("decode -f " + at("tgt/q2.cut") + " -o " + at("q2.png"));
  EXPECT_EQ(decode.status, 0) << decode.err;
  EXPECT_EQ(readBack(at("tgt/back.png")).pixels, (Bytes{3, 4}));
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
  writePng(at("n.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{3, 4}});
  for (size_t length : {235, 236, 250, 255}) {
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

// An old palette in another case stays where the new one is written: said in a note.
TEST_F(Cutconv, AStalePaletteInAnotherCaseIsNoted) {
  if (throughLauncher()) GTEST_SKIP() << "names differ only in case on Windows";
  writePng(at("x.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  test::writeFile(at("x.pal"), Bytes{'o', 'l', 'd'});
  Result r = run("encode " + at("x.png"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(at("x.pal") + " is still there beside " + at("x.PAL")), std::string::npos)
      << r.err;
}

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
  Result r = runLimited({"encode", at("noise.png")}, 32 * 1024);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(tooLarge()), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("too noisy"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("noise.cut")));
}

TEST_F(Cutconv, ADiscardedOutputClosesItsFile) {
  // With 24 descriptors, one left open per damaged file runs out long before the 40th.
  std::vector<std::string> args{"decode", "-j", "1"};
  Bytes damaged = test::cutFile(2, 2, {{0x82, 1, 0}, {0x85, 2, 0}});
  for (int i = 0; i < 40; ++i) {
    std::string name = at("d" + std::to_string(i) + ".cut");
    test::writeFile(name, damaged);
    args.push_back(name);
  }
  Result r = runLimited(args, -1, 24);
  EXPECT_EQ(r.status, 1);
  size_t named = 0;
  const std::string said = "damaged in row 1 of 2: the row's packets run past its width";
  for (size_t at = r.err.find(said); at != std::string::npos; at = r.err.find(said, at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, 40u) << r.err;
  EXPECT_EQ(r.err.find("cannot open"), std::string::npos) << r.err;
}

TEST_F(Cutconv, AFailedSyncLeavesTheTargetAsItWas) {
  if (throughLauncher()) GTEST_SKIP() << "the failing fsync is a Linux library";
  writePng(at("x.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{3, 4}});
  const Bytes old{'o', 'l', 'd'};
  test::writeFile(at("x.cut"), old);
  std::string command = "LD_PRELOAD=" FSYNC_FAILS_PATH " ASAN_OPTIONS=verify_asan_link_order=0 " +
                        program() + " encode -f " + at("x.png") + " 2>" + at("err.txt");
  int raw = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(slurp(at("err.txt")).find("Input/output error"), std::string::npos)
      << slurp(at("err.txt"));
  EXPECT_EQ(test::readFile(at("x.cut")), old);
  for (const std::string& name : listing()) EXPECT_NE(name.rfind(".cutconv", 0), 0u) << name;
}

}  // namespace
}  // namespace cutconv_test
