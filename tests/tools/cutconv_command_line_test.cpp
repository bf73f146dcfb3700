// SPDX-License-Identifier: MIT
// cutconv end to end: the command line as a person meets it: help, usage errors, bad inputs, long
// names and the progress line.

#include <set>
#include <sstream>

#include "tests/tools/cutconv_fixture.h"

namespace cutconv_test {
namespace {

// A bad input fails its file with the reason, and writes nothing.
TEST_F(Cutconv, BadInputsAreReportedAndTouchNothingElse) {
  // Each row takes five bytes, a length word of two and three of packed data. Dropping the last
  // four leaves half of the second row's length word; dropping one leaves its data a byte short.
  // Rows count from 0 in the messages, so both are damaged in row 1 of 2.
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
  // The cases without an unwritten name are info, which makes no file. The last two differ in
  // status: with one input, a missing folder is a failure of that file (1); with two inputs, -o
  // has to be a folder, which is a usage error (2). Neither may create the folder.
  for (const Case& c : std::vector<Case>{
           {"encode " + at("fake.png"), 1, "fake.png: not a PNG file", "fake.cut"},
           {"decode " + at("cut.cut"), 1,
            "cut.cut: damaged in row 1 of 2: the file ends in this row (--salvage keeps the rows "
            "before it)",
            "cut.png"},
           {"info " + at("cut.cut"), 1, "cut.cut: damaged in row 1 of 2: the file ends", nullptr},
           {"decode " + at("rows.cut"), 1, "rows.cut: damaged in row 1 of 2: the file ends",
            "rows.png"},
           {"info " + at("rows.cut"), 1, "rows.cut: damaged in row 1 of 2: the file ends", nullptr},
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
  // Without -o the PNG goes beside the input under the same stem, which is the name just taken.
  Result exists = run("decode " + at("ok.cut"));
  EXPECT_EQ(exists.status, 1);
  EXPECT_NE(exists.err.find("exists (use --force"), std::string::npos) << exists.err;
  EXPECT_EQ(test::readFile(at("ok.png")), (Bytes{'o', 'l', 'd'}));
}

TEST_F(Cutconv, OneFailureDoesNotStopTheOthers) {
  writePng(at("a.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{1}});
  writePng(at("c.png"), 1, 1, PNG_COLOR_TYPE_GRAY, 8, {{3}});
  // The bad file stands between two good ones, so the batch has to go on after a failure to reach
  // c.png.
  test::writeFile(at("b.png"), Bytes{1, 2, 3});
  fs::create_directories(at("out"));
  Result r =
      run("encode -o " + at("out") + " " + at("a.png") + " " + at("b.png") + " " + at("c.png"));
  // One failed file is enough to make the status of the whole batch 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::exists(at("out/a.cut")));
  EXPECT_FALSE(fs::exists(at("out/b.cut")));
  EXPECT_TRUE(fs::exists(at("out/c.cut")));
  EXPECT_EQ(r.err.find("[1/3]"), std::string::npos)
      << "no progress lines when stderr is no terminal";
  Result listing = run("info --json " + at("out/a.cut") + " " + at("out/c.cut"));
  EXPECT_EQ(listing.status, 0);
  // With --json each input gives one line, so two inputs make two line ends.
  EXPECT_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'), 2);
  EXPECT_NE(listing.out.find("\"width\": 1, \"height\": 1, \"bitsPerPixel\": 8"), std::string::npos)
      << listing.out;
}

TEST_F(Cutconv, ImagesTooLargeForCutAreRefused) {
  // One pixel more than the 65535 that a 16-bit width can say.
  std::vector<Bytes> rows = {Bytes(65536, 0)};
  writePng(at("wide.png"), 65536, 1, PNG_COLOR_TYPE_GRAY, 8, rows);
  Result r = run("encode " + at("wide.png"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too large for CUT"), std::string::npos) << r.err;
  // As wide as CUT allows, but noise: its packed row overflows the row's length word.
  writePng(at("noisy.png"), 65535, 1, PNG_COLOR_TYPE_GRAY, 8, {test::noise(65535, 8)});
  // Noise has hardly any runs, so the packed row is its 65535 pixels plus the count bytes between
  // them, more than a 16-bit length can hold.
  Result noisy = run("encode " + at("noisy.png"));
  EXPECT_EQ(noisy.status, 1);
  EXPECT_NE(noisy.err.find("noisy.png: a row is too noisy to pack"), std::string::npos)
      << noisy.err;
  // This failure is met while packing, after the picture was accepted, and still leaves no output
  // behind.
  EXPECT_FALSE(fs::exists(at("noisy.cut")));
}

TEST_F(Cutconv, HelpAndVersionWinWhereverTheyStand) {
  // Help also wins inside a group of short options (-qh) and after an option that would otherwise
  // be a usage error (--bogus).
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
  // A search with rfind from position 0 can match only at the start, so a result of 0 means that
  // the text begins with the word; the tests below use it the same way.
  EXPECT_EQ(lineEnds(run("--version").out).rfind("cutconv ", 0), 0u);
}

// After --, and as an option's argument, a word spelled as an option is a name: of an
// input, or of a palette, and never a request for help.
TEST_F(Cutconv, DashDashAndOptionArgumentsAreNames) {
  SmallCut small;
  test::writeFile(at("-o.cut"), small.cut);
  test::writeFile(at("-h"), small.cut);
  test::writeFile(at("x.cut"), small.cut);
  // A name has to start with a dash to be mistaken for an option, and a full path does not, so
  // this test works from inside its folder. The destructor goes back even when an ASSERT leaves
  // the test early; the tests after this one would otherwise run in the wrong folder.
  struct Here {
    fs::path was = fs::current_path();
    ~Here() { fs::current_path(was); }
  } here;
  fs::current_path(dir);
  // The output takes the input's stem, so it starts with a dash as well.
  Result dashed = run("decode -- -o.cut");
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_TRUE(fs::exists(at("-o.png")));
  Result info = run("info -- -h");
  EXPECT_EQ(info.status, 0) << info.err;
  // The line starts with the file's name and size, which tells it from the help text.
  EXPECT_EQ(info.out.rfind("-h: 3 x 3", 0), 0u) << info.out;
  // The same name now holds a palette, for the commands that give -h as an option's argument.
  test::writeFile(at("-h"), small.pal);
  // An argument can be the next word, follow an = sign, or be joined to a short option as in
  // -ox2.png.
  for (const char* args : {"decode --palette -h x.cut -o x.png", "decode -o -h.png x.cut",
                           "decode --palette=-h -ox2.png x.cut"}) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args << ": no help";
  }
  const DecodedPng decoded = readBack(at("x.png"));
  // Stops the test before the index below could run past a shorter palette. An entry takes three
  // bytes, so entry 7 has its red at 21.
  ASSERT_EQ(decoded.palette.size(), 3u * 256);
  EXPECT_EQ(decoded.palette[3 * 7], small.red[7]) << "the palette named -h";
  EXPECT_TRUE(fs::exists(at("-h.png")));
}

// The options' spellings in a help text: "-o, --output OUT" gives -o and --output.
std::set<std::string> optionNames(const std::string& text) {
  std::set<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // An option's line starts with two spaces and a dash, or with six spaces and two dashes when
    // it has no short name. Other lines, such as commands, are passed over.
    if (line.rfind("  -", 0) != 0 && line.rfind("      --", 0) != 0) continue;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      // The comma goes before the name is stored, so "-o," and "-o" are one entry.
      if (word.back() == ',') word.pop_back();
      // The first word without a dash ends the names. In "-o, --output OUT" that is OUT, so a dash
      // later in the description adds nothing.
      if (word[0] != '-') break;
      names.insert(word);
    }
  }
  return names;
}

// Declared ahead because the next test calls it and its definition comes later.
std::set<std::string> completions(const std::string& folder, const std::vector<std::string>& words);

// --help is made from the command and option tables; the tool's reference shows it and
// the manual lists the same commands and options, which the completion offers too.
TEST_F(Cutconv, HelpReferenceAndManualAgree) {
  const std::string help = lineEnds(run("--help").out);
  // The options end at the first blank line after their heading; what follows them in the help is
  // not compared with the reference.
  const size_t optionsEnd = help.find("\n\n", help.find("Options:\n"));
  ASSERT_NE(optionsEnd, std::string::npos) << help;
  const std::string reference = slurp(std::string(CUT_SOURCE_DIR) + "/docs/cutconv.md");
  // The + 1 takes in the line end of the last option, so the closing fence has to follow on the
  // very next line. One changed space in the help makes this fail until the reference is updated.
  EXPECT_NE(reference.find("```text\n" + help.substr(0, optionsEnd + 1) + "```"), std::string::npos)
      << "docs/cutconv.md's copy of cutconv --help, through its options, differs";

  const std::set<std::string> helped = optionNames(help.substr(0, optionsEnd));
  EXPECT_EQ(helped.size(), 20u) << "the table's 14 options, 6 of them with a short name too";
  // The manual's options are its .TP headings between OPTIONS and the next section.
  const std::string manual = slurp(std::string(CUT_SOURCE_DIR) + "/docs/cutconv.1.in");
  const size_t from = manual.find(".SH OPTIONS\n");
  ASSERT_NE(from, std::string::npos);
  std::set<std::string> listed;
  // The search for the next section starts one character on, or it would find OPTIONS itself. If
  // OPTIONS is the last section, the length is larger than what is left and substr stops at the
  // end.
  std::istringstream lines(manual.substr(from, manual.find(".SH ", from + 1) - from));
  // Set at the end of each pass for the line that comes next, since .TP stands on a line of its
  // own before the heading it announces.
  bool heading = false;
  for (std::string line; std::getline(lines, line);) {
    if (heading) {
      // ".BR \-o ", " \-\-output " \fIout\fR"": the words that start with a dash.
      std::string plain;
      for (size_t i = 0; i < line.size(); ++i) {
        // Only the backslash is dropped; the dash is copied on the next pass. The heading shown
        // above turns into the words .BR, -o, --output and \fIout\fR, of which two start with a
        // dash.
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
  // Equal sets, so an option missing from either text fails, as does one that is left over.
  EXPECT_EQ(listed, helped) << "docs/cutconv.1.in's OPTIONS and cutconv --help";

  // The commands, from the command table: --help's, the manual's synopsis and what the
  // completion offers for the first word.
  std::vector<std::string> commands, synopsis;
  // The loop ends at the first blank line, so the options further down are not read as commands.
  std::istringstream helpLines(help.substr(help.find("Commands:\n"), optionsEnd));
  for (std::string line; std::getline(helpLines, line) && !line.empty();) {
    // A command starts after exactly two spaces; a line set in deeper continues a description. The
    // name runs up to the next space.
    if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ')
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  // Vectors, so the order counts as well; a new command has to be added here and in the manual at
  // the same place.
  EXPECT_EQ(commands, (std::vector<std::string>{"info", "decode", "encode", "thumbnail"}));
  std::istringstream manualLines(manual.substr(0, manual.find(".SH DESCRIPTION")));
  for (std::string line; std::getline(manualLines, line);) {
    // 11 is the length of ".B cutconv ", so what is kept is the rest of the line.
    if (line.rfind(".B cutconv ", 0) == 0) synopsis.push_back(line.substr(11));
  }
  EXPECT_EQ(synopsis, commands) << "docs/cutconv.1.in's SYNOPSIS and cutconv --help";
  if (!throughLauncher()) {
    // The empty last word stands for a cursor after "cutconv " with nothing typed yet. The order
    // of the offers is left open, hence the set.
    const std::set<std::string> offered = completions(dir, {"cutconv", ""});
    EXPECT_EQ(offered, std::set<std::string>(commands.begin(), commands.end()))
        << "the completion's commands";
  }
}

// The words bash's completion offers for a command line whose last word is being
// completed, in folder.
std::set<std::string> completions(const std::string& folder,
                                  const std::vector<std::string>& words) {
  auto quoted = [](const std::string& word) {
    std::string out = "'";
    // Inside single quotes the shell changes nothing, but a single quote ends them: it is written
    // by closing, escaping one quote and opening again, so it's becomes 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  // Bash is started by name because std::system may run a shell without arrays. The completion
  // script arrives as $0 and the words as the other arguments, which fill COMP_WORDS as bash
  // would; the last one is being completed. For cutconv, decode and - there are three words, so
  // COMP_CWORD is 2. The cd makes file names come from the given folder.
  std::string command =
      "cd " + quoted(folder) +
      " && bash -c 'source \"$0\"; COMP_WORDS=(\"$@\");"
      " COMP_CWORD=$(($# - 1)); _cutconv; printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
      quoted(std::string(CUT_BUILD_DIR) + "/packaging/cutconv.bash-completion");
  for (const std::string& word : words) command += " " + quoted(word);
  const std::string out = folder + "/.completions";
  EXPECT_EQ(std::system((command + " >" + quoted(out)).c_str()), 0) << command;
  std::set<std::string> offered;
  std::istringstream lines(slurp(out));
  for (std::string line; std::getline(lines, line);) {
    // With nothing to offer, printf still prints one empty line; leaving it out makes that an
    // empty set.
    if (!line.empty()) offered.insert(line);
  }
  // Removed so that it cannot turn up when the test next looks at the folder.
  fs::remove(out);
  return offered;
}

// Bash completion is made from the option table: each command is offered what it
// takes, which are exactly the options its command line does not refuse, and each
// argument is completed for what it is, names with spaces whole.
TEST_F(Cutconv, BashCompletionFollowsTheOptionTable) {
  if (throughLauncher()) GTEST_SKIP() << "the completion is the Linux package's";
  // Every name the help knows, short and long, is tried with each command below.
  const std::set<std::string> every = optionNames(run("--help").out);
  for (const char* command : {"info", "decode", "encode", "thumbnail"}) {
    const std::set<std::string> offered = completions(dir, {"cutconv", command, "-"});
    // Thumbnail takes an input and an output. The files need not exist, since only a refusal of
    // the option is looked for.
    const std::string inputs = std::string(command) == "thumbnail" ? " a.cut b.png" : " a.cut";
    for (const std::string& option : every) {
      // An option that needs a value would otherwise take the input's name as its own. A new
      // option with a value has to be added to this list.
      const bool takesValue = option == "-o" || option == "--output" || option == "-j" ||
                              option == "--jobs" || option == "--palette" ||
                              option == "--background" || option == "--png-level" ||
                              option == "-s" || option == "--size";
      // 1 will do as a name, a number of jobs, a level or a size; a background has to be a colour.
      const std::string value = !takesValue ? "" : option == "--background" ? " white" : " 1";
      Result r = run(std::string(command) + " " + option + value + inputs);
      // Both directions at once: an offered option must not be refused, and one not offered must
      // be. Any other error, such as a missing input, does not count.
      EXPECT_EQ(offered.count(option) == 1, r.err.find("does nothing for") == std::string::npos)
          << command << " " << option << ": " << r.err;
    }
  }
  // Two dashes narrow the offer to the long names; here they are a word being typed and not yet
  // the end of the options.
  EXPECT_EQ(completions(dir, {"cutconv", "decode", "--"}),
            (std::set<std::string>{"--output", "--force", "--quiet", "--jobs", "--palette",
                                   "--salvage", "--png-level", "--help", "--version"}));

  // Completion goes by the names, so one byte of content is enough.
  for (const char* name : {"sp ace.cut", "b.cut", "p.png", "c.PAL", "d.pal"})
    test::writeFile(at(name), Bytes{1});
  fs::create_directories(at("sub"));
  // The folder is in all three sets because a file of any kind may lie inside it.
  const std::set<std::string> cuts{"sp ace.cut", "b.cut", "sub"}, pngs{"p.png", "sub"},
      palettes{"c.PAL", "d.pal", "sub"};
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> offered;
  };
  // Bash splits a typed line at =, so --palette=c arrives as three words, and a lone = at the end
  // asks for a value with nothing typed yet. When the option and its value arrive as one word, the
  // offer repeats the option, since it replaces the whole word. A space typed with a backslash
  // still matches, and the name is offered without one. After both names of a thumbnail, and where
  // a number is due, nothing is offered.
  for (const Case& c : std::vector<Case>{
           {{"cutconv", "de"}, {"decode"}},
           {{"cutconv", "info", "sp"}, {"sp ace.cut"}},
           {{"cutconv", "info", "sp\\ a"}, {"sp ace.cut"}},
           {{"cutconv", "decode", "-q", ""}, cuts},
           {{"cutconv", "encode", ""}, pngs},
           {{"cutconv", "encode", "-o", ""}, {"b.cut", "sp ace.cut", "sub"}},
           {{"cutconv", "decode", "-qo", ""}, pngs},
           {{"cutconv", "thumbnail", "b.cut", ""}, pngs},
           {{"cutconv", "thumbnail", "-s", "9", "b.cut", ""}, pngs},
           {{"cutconv", "thumbnail", "b.cut", "p.png", ""}, {}},
           {{"cutconv", "decode", "--palette", ""}, palettes},
           {{"cutconv", "decode", "--palette", "=", ""}, palettes},
           {{"cutconv", "decode", "--palette", "=", "c"}, {"c.PAL"}},
           {{"cutconv", "decode", "--palette", "="}, palettes},
           {{"cutconv", "decode", "--palette=d"}, {"--palette=d.pal"}},
           {{"cutconv", "encode", "--background", ""}, {"white", "black"}},
           {{"cutconv", "decode", "-j", ""}, {}},
       }) {
    std::string line;
    // The brackets show where each word starts and ends, which matters for empty ones and those
    // with spaces.
    for (const std::string& word : c.words) line += "[" + word + "]";
    EXPECT_EQ(completions(dir, c.words), c.offered) << line;
  }
}

// Two names that differ only in being UTF-8 or not come out apart: the one that is not
// also gives its bytes, from which it can be opened again.
TEST_F(Cutconv, InfoJsonTellsNamesApart) {
  if (throughLauncher()) GTEST_SKIP() << "Windows' names are Unicode";
  SmallCut small;
  // The byte e9 alone is é in Latin-1 and not valid UTF-8; c3 a9 in the next name is the same
  // letter in UTF-8.
  test::writeFile(at("x\xe9.cut"), small.cut);
  test::writeFile(at("x\xc3\xa9.cut"), small.cut);
  test::writeFile(at("x\xe9.PAL"), small.pal);
  // Quoted so that the shell hands the raw bytes on as they are.
  Result r = run("info --json '" + at("x\xe9.cut") + "' '" + at("x\xc3\xa9.cut") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  test::writeFile(at("lines.json"), Bytes(r.out.begin(), r.out.end()));
  // For the Latin-1 name, fileBytes is the whole path in hex: decoded, it has to equal the
  // argument's bytes and open the picture, whose first two bytes are its width of 3. The palette's
  // name is given the same way. The UTF-8 name needs no such field, and its absence is checked.
  std::string check =
      "python3 -c 'import json,os,sys; rows=[json.loads(l) for l in open(sys.argv[1],"
      " encoding=\"utf-8\")];"
      " latin1, utf8 = rows;"
      " assert bytes.fromhex(latin1[\"fileBytes\"]) == os.fsencode(sys.argv[2]), latin1;"
      " assert open(bytes.fromhex(latin1[\"fileBytes\"]), \"rb\").read(2) == b\"\\x03\\x00\", "
      "latin1;"
      " assert bytes.fromhex(latin1[\"palette\"][\"fileBytes\"]).endswith(b\"x\\xe9.PAL\"), latin1;"
      " assert \"fileBytes\" not in utf8 and utf8[\"file\"] == sys.argv[3], utf8;"
      " assert latin1[\"imageCompression\"] == \"None\" and \"compression\" not in latin1' " +
      at("lines.json") + " '" + at("x\xe9.cut") + "' '" + at("x\xc3\xa9.cut") + "'";
  // A failed assert ends Python with a status other than 0, and the message after the comma shows
  // the line at fault.
  EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
}

TEST_F(Cutconv, InfoJsonIsValidForAnyNameAndFailures) {
  SmallCut small;
  // A Latin-1 name, not valid UTF-8; Windows' names are Unicode, so there it is UTF-8.
  std::string latin1 = at(throughLauncher() ? "caf\xc3\xa9.cut" : "caf\xe9.cut");
  test::writeFile(latin1, small.cut);
  test::writeFile(at("bad.cut"), Bytes{1, 2, 3});
  // One good, one damaged and one missing input: the status is 1, yet each still has to give its
  // own line.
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
  // Whichever bytes the name had, its file field shows é. No palette was written, so that one is
  // null with the state missing; the two failures carry an error field in place of a picture.
  EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
}

TEST_F(Cutconv, LongPathsAndFoldersAsInputs) {
  SmallCut small;
  // Each folder name stays below the usual limit of 255 for one name, while the whole path passes
  // the 260 characters that classic Windows calls allow.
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
  // The decode started from picture.cut, so encoding back meets an existing file and needs -f.
  Result again = run("encode -f " + deep + "/picture.png");
  EXPECT_EQ(again.status, 0) << again.err;
  // A folder is a well-formed argument that cannot be read as a picture, so it fails as a file (1)
  // and not as a usage error (2).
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
  // With -e, script ends with the status of the command it ran, so a failure of cutconv shows
  // here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string seen = slurp(at("tty.txt"));
  // The carriage return goes back to the start of the line and the escape sequence clears it, so
  // each progress line replaces the one before.
  EXPECT_NE(seen.find("\r\033[K[1/3] "), std::string::npos) << seen;
  EXPECT_NE(seen.find("c.cut: 3 x 3"), std::string::npos) << seen;
  // Run without a terminal and with -q, which is accepted ahead of the command as well.
  EXPECT_EQ(run("-q info " + at("a.cut") + " " + at("b.cut")).err, "")
      << "no progress when quiet or not a terminal";
}

// Usage errors: exit status 2, what is wrong, and where help is; nothing runs.
TEST_F(Cutconv, UsageErrorsSayWhatIsWrong) {
  struct Case {
    const char* args;
    const char* message;
  };
  // No test file is made here, so status 2 rather than 1 shows that the command line is settled
  // before an input is opened. The numbers lie just outside their ranges: 0 and 1025 for 1 to
  // 1024, 10 for 0 to 9. The colours have two digits too many and one too few, and are quoted
  // because the shell would take a # as a comment. X.PNG shows that the ending is compared without
  // regard to case. Encoding to standard output is refused because the palette is a second file.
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
            "--palette does nothing for encode (it goes with info, decode and thumbnail)"},
           {"info -o x a.cut", "-o does nothing for info (it goes with decode and encode)"},
           {"encode -o x.png a.png", "encode writes a CUT file; x.png is named as a PNG"},
           {"encode -o X.PNG a.png", "is named as a PNG"},
           {"decode -o x.cut a.cut", "decode writes a PNG; x.cut is named as a CUT file"},
           {"decode -o x.PAL a.cut", "decode writes a PNG; x.PAL is named as a palette file"},
           {"info -f a.cut", "-f does nothing for info (it goes with decode and encode)"},
           {"thumbnail -f a.cut b.png", "-f does nothing for thumbnail"},
           {"thumbnail -j 4 a.cut b.png",
            "-j does nothing for thumbnail (it goes with info, decode and encode)"},
           {"encode --background '#336699zz' a.png", "--background needs #rrggbb"},
           {"encode --background '#33669' a.png", "--background needs #rrggbb"},
           {"decode -", "decode of standard input needs -o"},
           {"encode -", "encode of standard input needs -o"},
           {"encode -o - a.png", "needs its .PAL file beside it"},
           {"decode -o - a.cut b.cut", "-o - takes one input"},
       }) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    // Part of the message is enough, so a case can leave out the list of commands an option goes
    // with.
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
  // One wrong byte at the start of an otherwise good palette is enough to have it refused.
  damaged[0] = 'X';
  test::writeFile(at("bad.PAL"), damaged);
  for (std::string command : {"decode", "info"}) {
    // Missing and damaged palettes share the start of their message, so one check covers both.
    for (const std::string& palette : {at("nope.PAL"), at("bad.PAL")}) {
      // Info does not take -o and would end with status 2 before it looked at the palette.
      std::string output = command == "decode" ? " -o " + at("y.png") : "";
      Result r = run(command + " --palette " + palette + " " + at("x.cut") + output);
      // The picture itself is good: the status shows that a palette asked for by name is not
      // quietly replaced by another or left out.
      EXPECT_EQ(r.status, 1) << command << " " << palette;
      EXPECT_NE(r.err.find("the palette " + palette + " is "), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(at("y.png")));
    }
  }
}

}  // namespace
}  // namespace cutconv_test
