// cutconv end to end: the command line as a person meets it: help, usage errors, bad inputs, long
// names and the progress line.

#include "tests/tools/cutconv_fixture.h"

namespace cutconv_test {
namespace {

TEST_F(Cutconv, BadInputsAreReportedAndTouchNothingElse) {
  test::writeFile(at("fake.png"), Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
  Result notPng = run("encode " + at("fake.png"));
  EXPECT_EQ(notPng.status, 1);
  EXPECT_NE(notPng.err.find("fake.png: not a PNG file"), std::string::npos) << notPng.err;
  EXPECT_FALSE(fs::exists(at("fake.cut")));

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
  Result noFolderMany =
      run("decode -o " + at("nowhere") + " " + at("ok.cut") + " " + at("cut.cut"));
  EXPECT_EQ(noFolderMany.status, 2);

  test::writeFile(at("ok.png"), Bytes{'o', 'l', 'd'});
  Result exists = run("decode " + at("ok.cut"));
  EXPECT_EQ(exists.status, 1);
  EXPECT_NE(exists.err.find("exists (use --force"), std::string::npos) << exists.err;
  EXPECT_EQ(test::readFile(at("ok.png")), (Bytes{'o', 'l', 'd'}));
}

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
  Result listing = run("info --json " + at("out/a.cut") + " " + at("out/c.cut"));
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'), 2);
  EXPECT_NE(listing.out.find("\"width\": 1, \"height\": 1, \"bitsPerPixel\": 8"), std::string::npos)
      << listing.out;
}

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

TEST_F(Cutconv, InfoJsonIsValidForAnyNameAndFailures) {
  SmallCut small;
  // A Latin-1 name, not valid UTF-8; Windows' names are Unicode, so there it is UTF-8.
  std::string latin1 = at(throughLauncher() ? "caf\xc3\xa9.cut" : "caf\xe9.cut");
  test::writeFile(latin1, small.cut);
  test::writeFile(at("bad.cut"), Bytes{1, 2, 3});
  Result r = run("info --json '" + latin1 + "' " + at("bad.cut") + " " + at("missing.cut"));
  EXPECT_EQ(r.status, 1);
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
  Result again = run("encode -f " + deep + "/picture.png");
  EXPECT_EQ(again.status, 0) << again.err;
  Result folder = run("info " + deep);
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find(": is a directory"), std::string::npos) << folder.err;
}

TEST_F(Cutconv, ATerminalGetsAProgressLineInPlace) {
  // On a terminal Wine draws a console of its own, redrawing every character.
  if (throughLauncher()) GTEST_SKIP() << "Wine's console on a terminal";
  SmallCut small;
  for (const char* name : {"a.cut", "b.cut", "c.cut"}) test::writeFile(at(name), small.cut);
  // script(1) gives cutconv a terminal for its output.
  std::string command = "script -qec '" + program() + " info " + at("a.cut") + " " + at("b.cut") +
                        " " + at("c.cut") + "' /dev/null >" + at("tty.txt");
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string seen = slurp(at("tty.txt"));
  EXPECT_NE(seen.find("\r\033[K[1/3] "), std::string::npos) << seen;
  EXPECT_NE(seen.find("c.cut: 3 x 3"), std::string::npos) << seen;
  EXPECT_EQ(run("-q info " + at("a.cut") + " " + at("b.cut")).err, "")
      << "no progress when quiet or not a terminal";
}

// Usage errors: an option the command does not use, an output named for the other
// format, and standard input without an output name.
TEST_F(Cutconv, UsageErrorsNameTheOptionAndTheCommand) {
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

// A palette the user named is an input: one that is missing or damaged fails the file.
TEST_F(Cutconv, ANamedPaletteThatCannotBeUsedFailsTheFile) {
  SmallCut small;
  test::writeFile(at("x.cut"), small.cut);
  Bytes damaged = small.pal;
  damaged[0] = 'X';
  test::writeFile(at("bad.PAL"), damaged);
  for (std::string command : {"decode", "info"}) {
    for (const std::string& palette : {at("nope.PAL"), at("bad.PAL")}) {
      std::string output = command == "decode" ? " -o " + at("y.png") : "";
      Result r = run(command + " --palette " + palette + " " + at("x.cut") + output);
      EXPECT_EQ(r.status, 1) << command << " " << palette;
      EXPECT_NE(r.err.find("the palette " + palette + " is "), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(at("y.png")));
    }
  }
}

}  // namespace
}  // namespace cutconv_test
