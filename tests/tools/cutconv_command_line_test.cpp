// cutconv end to end: the command line as a person meets it: help, usage errors, bad inputs, long
// names and the progress line.

#include <set>
#include <sstream>

#include "tests/tools/cutconv_fixture.h"

namespace cutconv_test {
namespace {

// A bad input fails its file with the reason, and writes nothing.
TEST_F(Cutconv, BadInputsAreReportedAndTouchNothingElse) {
  const Bytes good = test::cutFile(3, 2, {{0x83, 1, 0}, {0x83, 2, 0}});
  test::writeFile(at("fake.png"), Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
  test::writeFile(at("cut.cut"), Bytes(good.begin(), good.end() - 4));   // inside a length word
  test::writeFile(at("rows.cut"), Bytes(good.begin(), good.end() - 1));  // inside the packed data
  test::writeFile(at("ok.cut"), good);
  struct Case {
    std::string args;
    int status;
    const char* message;  // in standard error
    const char* unwritten;
  };
  for (const Case& c : std::vector<Case>{
           {"encode " + at("fake.png"), 1, "fake.png: not a PNG file", "fake.cut"},
           {"decode " + at("cut.cut"), 1,
            "cut.cut: damaged: ends in row 1 of 2 (--salvage keeps the rows before it)", "cut.png"},
           {"info " + at("cut.cut"), 1, "cut.cut: damaged: ends in row 1 of 2", nullptr},
           {"decode " + at("rows.cut"), 1, "rows.cut: damaged: ends in row 1 of 2", "rows.png"},
           {"info " + at("missing.cut"), 1, "missing.cut: cannot open", nullptr},
           {"decode -o " + at("nowhere/out.png") + " " + at("ok.cut"), 1, "does not exist",
            "nowhere"},
           {"decode -o " + at("nowhere") + " " + at("ok.cut") + " " + at("cut.cut"), 2,
            "-o must name an existing folder", "nowhere"},
       }) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    if (c.unwritten != nullptr) {
      EXPECT_FALSE(fs::exists(at(c.unwritten))) << c.args;
    }
  }
  // An existing output stays as it was.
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

TEST_F(Cutconv, HelpAndVersionWinWhereverTheyStand) {
  for (const char* args : {"--help", "-h", "info -qh", "decode --bogus --help", "info --version"}) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.err, "") << args;
  }
  Result help = run("--help");
  for (const char* word : {"info", "decode", "encode", "--output", "--force", "--quiet", "--json",
                           "--dither", "--no-dither", "--version", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(lineEnds(run("--version").out).rfind("cutconv ", 0), 0u);
}

// The options' spellings in a help text: "-o, --output OUT" gives -o and --output.
std::set<std::string> optionNames(const std::string& text) {
  std::set<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      if (word.back() == ',') word.pop_back();
      if (word[0] != '-') break;
      names.insert(word);
    }
  }
  return names;
}

// --help is made from the option table; the README shows it and the manual lists the
// same options.
TEST_F(Cutconv, HelpReadmeAndManualAgree) {
  const std::string help = lineEnds(run("--help").out);
  const size_t optionsEnd = help.find("\n\n", help.find("Options:\n"));
  ASSERT_NE(optionsEnd, std::string::npos) << help;
  const std::string readme = slurp(std::string(CUT_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find("```text\n" + help.substr(0, optionsEnd + 1) + "```"), std::string::npos)
      << "README.md's copy of cutconv --help, through its options, differs";

  const std::set<std::string> helped = optionNames(help.substr(0, optionsEnd));
  EXPECT_EQ(helped.size(), 20u) << "the table's 14 options, 6 of them with a short name too";
  // The manual's options are its .TP headings between OPTIONS and the next section.
  const std::string manual = slurp(std::string(CUT_SOURCE_DIR) + "/docs/cutconv.1.in");
  const size_t from = manual.find(".SH OPTIONS\n");
  ASSERT_NE(from, std::string::npos);
  std::set<std::string> listed;
  std::istringstream lines(manual.substr(from, manual.find(".SH ", from + 1) - from));
  bool heading = false;
  for (std::string line; std::getline(lines, line);) {
    if (heading) {
      // ".BR \-o ", " \-\-output " \fIout\fR"": the words that start with a dash.
      std::string plain;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;
        plain += line[i] == '"' || line[i] == ',' ? ' ' : line[i];
      }
      std::istringstream words(plain);
      for (std::string word; words >> word;) {
        if (word[0] == '-') listed.insert(word);
      }
    }
    heading = line == ".TP";
  }
  EXPECT_EQ(listed, helped) << "docs/cutconv.1.in's OPTIONS and cutconv --help";

  // Bash completion offers the same options: the words of its compgen -W list.
  const std::string completion =
      slurp(std::string(CUT_SOURCE_DIR) + "/packaging/desktop/cutconv.bash-completion");
  const size_t list = completion.find("compgen -W \"-o ");
  ASSERT_NE(list, std::string::npos);
  std::istringstream words(
      completion.substr(list + 12, completion.find('"', list + 12) - list - 12));
  std::set<std::string> completed;
  for (std::string word; words >> word;) completed.insert(word);
  EXPECT_EQ(completed, helped) << "cutconv.bash-completion's options and cutconv --help";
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

// Usage errors: exit status 2, what is wrong, and where help is; nothing runs.
TEST_F(Cutconv, UsageErrorsSayWhatIsWrong) {
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"", "no command; use info, decode, encode or thumbnail"},
           {"frobnicate x", "unknown command frobnicate"},
           {"info", "no input files"},
           {"decode --bogus x.cut", "unknown option --bogus"},
           {"decode -x x.cut", "unknown option -x"},
           {"info --force=1 a.cut", "unknown option --force=1"},
           {"decode -o", "-o needs a file or folder name"},
           {"decode -o '' a.cut", "-o needs a file or folder name"},
           {"info --palette= a.cut", "--palette needs a file name"},
           {"decode a.cut --output", "--output needs a file or folder name"},
           {"info -j 0 a.cut", "-j needs a number of files from 1 to 1024"},
           {"info --jobs=1025 a.cut", "--jobs needs a number of files from 1 to 1024"},
           {"decode --png-level=10 a.cut", "--png-level needs a level from 0 to 9"},
           {"encode --background red a.png", "--background needs #rrggbb, white or black"},
           {"info --palette", "--palette needs a file name"},
           {"encode --png-level 3 a.png",
            "--png-level does nothing for encode (it goes with decode)"},
           {"decode --background white a.cut", "--background does nothing for decode"},
           {"info --dither a.cut", "--dither does nothing for info"},
           {"decode --no-dither a.cut", "--no-dither does nothing for decode"},
           {"encode --json a.png", "--json does nothing for encode"},
           {"decode --json x.cut", "--json does nothing for decode (it goes with info)"},
           {"info --salvage a.cut", "--salvage does nothing for info"},
           {"encode --palette p.PAL a.png",
            "--palette does nothing for encode (it goes with decode, info and thumbnail)"},
           {"info -o x a.cut", "-o does nothing for info (it goes with decode and encode)"},
           {"encode -o x.png a.png", "encode writes a CUT file; x.png is named as a PNG"},
           {"encode -o X.PNG a.png", "is named as a PNG"},
           {"decode -o x.cut a.cut", "decode writes a PNG; x.cut is named as a CUT file"},
           {"decode -o x.PAL a.cut", "is named as a CUT file"},
           {"decode -", "decode of standard input needs -o"},
           {"encode -", "encode of standard input needs -o"},
           {"encode -o - a.png", "needs its .PAL file beside it"},
           {"decode -o - a.cut b.cut", "-o - takes one input"},
       }) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.rfind("cutconv: ", 0), 0u) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("Try 'cutconv --help'."), std::string::npos) << c.args;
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
