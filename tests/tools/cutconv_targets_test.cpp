// SPDX-License-Identifier: MIT
// cutconv end to end: where an output lands. Devices, pipes and folders as targets, the
// palette of a CUT written through a link, chains of links, what a replacement keeps of
// the file it replaces, and a target that cannot be written found before the work.

#include <sys/sysmacros.h>

#include "tests/tools/cutconv_fixture.h"

namespace cutconv_test {
namespace {

class CutconvTargets : public Cutconv {
 protected:
  // A character device that takes and drops what is written, as the system's null
  // device does, made in the test's folder. False when this system does not let the
  // test make one or write to it (no CAP_MKNOD, a nodev mount).
  bool makeNullDevice(const std::string& name) const {
    if (mknod(at(name).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
    int f = open(at(name).c_str(), O_WRONLY);
    if (f < 0) return false;
    close(f);
    return true;
  }
  bool isCharDevice(const std::string& name) const {
    struct stat st {};
    return lstat(at(name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  }
  void writeSmallCut(const std::string& stem) const {
    SmallCut small;
    test::writeFile(at(stem + ".cut"), small.cut);
    test::writeFile(at(stem + ".PAL"), small.pal);
  }
  void expectNoTemporaries(const std::string& folder = "") const {
    for (const std::string& name : listing(folder))
      EXPECT_NE(name.rfind(".cutconv", 0), 0u) << name;
  }
};

// A pipe's bytes so far, once every writer has closed it.
std::string drainFifo(int reader) {
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(reader, buffer, sizeof(buffer))) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  close(reader);
  return bytes;
}

// A device, a pipe or a terminal is written into as it is: no temporary beside it and
// no rename over it, with or without -f, also through a link.
TEST_F(CutconvTargets, ADeviceOrPipeIsWrittenInPlace) {
  if (throughLauncher()) GTEST_SKIP() << "Windows' devices are tested by their reserved names";
  writeSmallCut("x");
  ASSERT_EQ(run("decode -o " + at("x.png") + " " + at("x.cut")).status, 0);
  const std::string decoded = slurp(at("x.png"));
  ASSERT_EQ(run("thumbnail " + at("x.cut") + " " + at("thumb.png")).status, 0);
  const std::string thumbnail = slurp(at("thumb.png"));

  // Pipes: what the reader gets is the whole PNG.
  struct Case {
    std::string args;
    const std::string& expected;
  };
  ASSERT_EQ(mkfifo(at("fifo.png").c_str(), 0600), 0);
  for (const Case& c : std::vector<Case>{
           {"decode -f -o " + at("fifo.png") + " " + at("x.cut"), decoded},
           {"decode -o " + at("fifo.png") + " " + at("x.cut"), decoded},
           {"thumbnail " + at("x.cut") + " " + at("fifo.png"), thumbnail},
       }) {
    SCOPED_TRACE(c.args);
    // Opened for reading first, so that cutconv's open for writing does not wait; the
    // PNG is far smaller than a pipe holds.
    int reader = open(at("fifo.png").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Result r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(drainFifo(reader), c.expected);
    struct stat st {};
    ASSERT_EQ(lstat(at("fifo.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is still a pipe";
    expectNoTemporaries();
  }

  // Standard error by its name, a link to /proc/self/fd/2, here a pipe to this test.
  Result stderrPipe = finish(start({"decode", "-f", "-o", "/dev/stderr", at("x.cut")}));
  EXPECT_EQ(stderrPipe.status, 0);
  EXPECT_EQ(stderrPipe.err, decoded);

  // A character device, with -f, without, from thumbnail and through a link.
  if (!makeNullDevice("null")) GTEST_SKIP() << "this system lets the test make no device node";
  fs::create_symlink("null", at("link.png"));
  for (const std::string& args : {"decode -f -o " + at("null") + " " + at("x.cut"),
                                  "decode -o " + at("null") + " " + at("x.cut"),
                                  "thumbnail " + at("x.cut") + " " + at("null"),
                                  "decode -f -o " + at("link.png") + " " + at("x.cut")}) {
    SCOPED_TRACE(args);
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isCharDevice("null")) << "the device is still a device";
    EXPECT_TRUE(fs::is_symlink(at("link.png")));
    expectNoTemporaries();
  }
}

// A pipe with no reader holds cutconv in its open, as it holds cp; an interrupt still
// ends it at once.
TEST_F(CutconvTargets, AnInterruptEndsTheWaitForAPipesReader) {
  if (throughLauncher()) GTEST_SKIP() << "Wine opens no FIFO";
  SmallCut small;
  test::writeFile(at("in.PAL"), small.pal);
  ASSERT_EQ(mkfifo(at("in.cut").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(at("out.png").c_str(), 0600), 0);
  Child child = start({"decode", "-o", at("out.png"), at("in.cut")});
  // Once cutconv reads its input it takes interrupts; given the input whole, it goes on
  // to open its output and waits there.
  int writer = open(at("in.cut").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, small.cut.data(), small.cut.size()),
            static_cast<ssize_t>(small.cut.size()));
  close(writer);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child.pid, SIGINT);
  int raw = 0;
  pid_t ended = 0;
  for (int i = 0; i < 5000 && (ended = waitpid(child.pid, &raw, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(ended, 0) << "the interrupt did not end the wait";
  if (ended == 0) {
    // A reader lets it go on, so that the test ends.
    int reader = open(at("out.png").c_str(), O_RDONLY | O_NONBLOCK);
    waitpid(child.pid, &raw, 0);
    close(reader);
  }
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 128 + SIGINT) << raw;
  close(child.out);
  close(child.err);
}

// An encode replaces its .cut and .PAL together or not at all, which a device or pipe
// cannot take: refused before anything is written, and no palette is made beside it.
TEST_F(CutconvTargets, EncodeRefusesADeviceOrPipe) {
  if (throughLauncher()) GTEST_SKIP() << "Windows' devices are tested by their reserved names";
  writePng(at("x.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{3, 4}});
  ASSERT_EQ(mkfifo(at("fifo.cut").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(at("pipe.PAL").c_str(), 0600), 0);
  test::writeFile(at("pipe.cut"), Bytes{'o', 'l', 'd'});
  std::vector<std::pair<std::string, std::string>> cases{
      {"-o " + at("fifo.cut"), at("fifo.cut")},
      {"-o " + at("pipe.cut"), at("pipe.PAL")},
  };
  const bool device = makeNullDevice("null");
  if (device) cases.emplace_back("-o " + at("null"), at("null"));
  const std::vector<std::string> before = listing();
  for (const auto& [output, refused] : cases) {
    SCOPED_TRACE(output);
    Result r = run("encode -f " + output + " " + at("x.png"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(refused + " is a device or pipe; encode writes"), std::string::npos)
        << r.err;
    EXPECT_EQ(listing(), before);
  }
  EXPECT_EQ(test::readFile(at("pipe.cut")), (Bytes{'o', 'l', 'd'}));
  if (!device) GTEST_SKIP() << "this system lets the test make no device node";
  EXPECT_TRUE(isCharDevice("null"));
}

// A terminal turns line ends and the like: no PNG goes there whole, whatever its name.
TEST_F(CutconvTargets, NoPictureGoesToATerminal) {
  if (throughLauncher()) GTEST_SKIP() << "Windows' console is tested by its name, CON";
  writeSmallCut("x");
  // This test's own pseudo-terminal, by a link in its folder (a device node made for it
  // elsewhere would not open: the terminal lives in its own file system).
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  fs::create_symlink(ptsname(master), at("tty"));
  for (const std::string& args : {"decode -f -o " + at("tty") + " " + at("x.cut"),
                                  "thumbnail " + at("x.cut") + " " + at("tty")}) {
    SCOPED_TRACE(args);
    Result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(at("tty") + ": is a terminal"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_symlink(at("tty")));
  }
  close(master);
}

// An output's name that is a folder is said as such, not as what a rename over it met.
TEST_F(CutconvTargets, AFolderIsNoOutput) {
  writeSmallCut("x");
  writePng(at("x.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{3, 4}});
  fs::create_directories(at("d/inside"));
  fs::create_directories(at("empty"));
  fs::create_directories(at("p/y.PAL"));
  struct Case {
    std::string args, folder;
  };
  for (const Case& c : std::vector<Case>{
           {"thumbnail " + at("x.cut") + " " + at("d") + "/", at("d") + "/"},
           {"thumbnail " + at("x.cut") + " " + at("empty"), at("empty")},
           {"encode -f -o " + at("p/y.cut") + " " + at("x.png"), at("p/y.PAL")},
       }) {
    SCOPED_TRACE(c.args);
    Result r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cutconv: " + c.folder + ": is a folder; an output must be a file"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(listing("d"), std::vector<std::string>{"inside"});
  EXPECT_TRUE(fs::is_empty(at("empty")));
  EXPECT_EQ(listing("p"), std::vector<std::string>{"y.PAL"});
}

// A CUT and its palette live together beside the file that holds the pixels: an encode
// through a link, or a chain of links, writes the .PAL beside the file it leads to, and
// the links stay links.
TEST_F(CutconvTargets, ThePaletteGoesBesideTheLinkedFile) {
  if (throughLauncher()) GTEST_SKIP() << "Wine shows a Unix link as the file it names";
  writePng(at("pic.png"), 8, 4, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(8, 4), test::noise(768, 3));
  ASSERT_EQ(run("encode -o " + at("plain.cut") + " " + at("pic.png")).status, 0);
  const Bytes cut = test::readFile(at("plain.cut")), pal = test::readFile(at("plain.PAL"));
  const Bytes old{'o', 'l', 'd'};
  fs::create_directories(at("work"));
  fs::create_directories(at("store"));
  fs::create_directories(at("deep"));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it says
    std::string output, holder;  // the output named, and the file the pixels land in
  };
  for (const Case& c : std::vector<Case>{
           {"a link", {{"work/a.cut", "../store/a.cut"}}, "work/a.cut", "store/a"},
           {"a link to a link",
            {{"work/b.cut", "../store/b.cut"}, {"store/b.cut", "../deep/b.cut"}},
            "work/b.cut",
            "deep/b"},
       }) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, text] : c.links) fs::create_symlink(text, at(name));
    test::writeFile(at(c.holder + ".cut"), old);
    test::writeFile(at(c.holder + ".PAL"), old);
    Result r = run("encode -f -o " + at(c.output) + " " + at("pic.png"));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(at(link.first))) << link.first;
    EXPECT_EQ(test::readFile(at(c.holder + ".cut")), cut);
    EXPECT_EQ(test::readFile(at(c.holder + ".PAL")), pal) << "the new colours beside the pixels";
    EXPECT_FALSE(
        fs::exists(fs::symlink_status(at(c.output.substr(0, c.output.size() - 4) + ".PAL"))))
        << "no palette beside the link";
    expectNoTemporaries("work");
    expectNoTemporaries("store");
    expectNoTemporaries("deep");
  }
  // decode and thumbnail write through a chain of links too.
  writeSmallCut("x");
  fs::create_symlink("png2", at("png1"));
  fs::create_symlink("deep/x.png", at("png2"));
  ASSERT_EQ(run("decode -f -o " + at("png1") + " " + at("x.cut")).status, 0);
  EXPECT_EQ(readBack(at("deep/x.png")).width, 3u);
  EXPECT_TRUE(fs::is_symlink(at("png1")));
  EXPECT_TRUE(fs::is_symlink(at("png2")));
  fs::remove(at("deep/x.png"));
  Result thumbnail = run("thumbnail " + at("x.cut") + " " + at("png1"));
  EXPECT_EQ(thumbnail.status, 0) << thumbnail.err;
  EXPECT_TRUE(fs::is_regular_file(at("deep/x.png")));
  EXPECT_TRUE(fs::is_symlink(at("png2")));
}

// While a file is being replaced, its temporary already has the file's mode, owner and
// group: it is never readable by more users than the file is.
TEST_F(CutconvTargets, AReplacementHasItsTargetsModeAndOwnerFromTheStart) {
  if (throughLauncher()) GTEST_SKIP() << "POSIX modes and owners";
  const bool root = geteuid() == 0;
  writePng(at("src.png"), 600, 400, PNG_COLOR_TYPE_PALETTE, 8, pictureRows(600, 400),
           test::noise(768, 5));
  const Bytes png = test::readFile(at("src.png"));
  fs::remove(at("src.png"));
  struct Target {
    std::string name;
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  // Another user's files, when the test may give them one.
  const std::vector<Target> targets{
      {"a.cut", 0600, root ? 65534u : getuid(), root ? 65534u : getgid()},
      {"a.PAL", 0640, root ? 65534u : getuid(), getgid()}};
  auto expectLike = [&](const std::string& path, const Target& t) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, t.mode) << path;
    EXPECT_EQ(st.st_uid, t.owner) << path;
    EXPECT_EQ(st.st_gid, t.group) << path;
  };
  for (const Target& t : targets) {
    test::writeFile(at(t.name), Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod(at(t.name).c_str(), t.mode), 0);
    ASSERT_EQ(chown(at(t.name).c_str(), t.owner, t.group), 0);
  }
  // The picture comes through a pipe, half of it first: cutconv is at work, its
  // temporaries made.
  ASSERT_EQ(mkfifo(at("in.png").c_str(), 0600), 0);
  Child child = start({"encode", "-f", "-o", at("a.cut"), at("in.png")});
  int writer = open(at("in.png").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, png.data(), png.size() / 2), static_cast<ssize_t>(png.size() / 2));
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const std::string& name : listing())
      if (name.rfind(".cutconv", 0) == 0) names.push_back(name);
    return names;
  };
  for (int i = 0; i < 5000 && temporaries().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::vector<std::string> made = temporaries();
  EXPECT_FALSE(made.empty());
  for (const std::string& name : made) {
    for (const Target& t : targets) {
      if (name.size() > t.name.size() &&
          name.compare(name.size() - t.name.size(), t.name.size(), t.name) == 0) {
        expectLike(at(name), t);
      }
    }
  }
  ASSERT_EQ(write(writer, png.data() + png.size() / 2, png.size() - png.size() / 2),
            static_cast<ssize_t>(png.size() - png.size() / 2));
  close(writer);
  Result r = finish(child);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const Target& t : targets) expectLike(at(t.name), t);
}

// A picture whose pixels are damaged: its header reads, and the work of reading the
// pixels would fail. A target that cannot be written is said first.
TEST_F(CutconvTargets, ATargetThatCannotBeWrittenIsFoundBeforeTheWork) {
  if (throughLauncher()) GTEST_SKIP() << "POSIX modes and links";
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < 64; ++y) rows.push_back(test::noise(64 * 3, 20 + y));
  writePng(at("whole.png"), 64, 64, PNG_COLOR_TYPE_RGB, 8, rows);
  const Bytes whole = test::readFile(at("whole.png"));
  test::writeFile(at("damaged.png"), Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  fs::create_directories(at("ro"));
  fs::permissions(at("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  fs::create_symlink("nowhere/x.cut", at("lost.cut"));
  // Root writes in any folder: the read-only one is tried by another user.
  std::string user;
  if (geteuid() == 0) {
    if (std::system("setpriv --version >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "run as root, and no setpriv to run cutconv as another user";
    user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  struct Case {
    std::string args, message;
  };
  for (const Case& c : std::vector<Case>{
           {"encode -o " + at("ro/x.cut") + " " + at("damaged.png"),
            at("ro/x.cut") + ": cannot create a file in the output folder " + at("ro/") +
                " (Permission denied)"},
           {"encode -f -o " + at("lost.cut") + " " + at("damaged.png"),
            at("lost.cut") + ": it links to " + at("nowhere/x.cut") + ", whose folder"},
           {"encode -o " + at("none/x.cut") + " " + at("damaged.png"), "does not exist"},
       }) {
    SCOPED_TRACE(c.args);
    std::string command = user + program() + " " + c.args + " 2>" + at("err.txt") + " </dev/null";
    int raw = std::system(command.c_str());
    std::string err = slurp(at("err.txt"));
    EXPECT_EQ(WEXITSTATUS(raw), 1) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "the picture was not read: " << err;
  }
  EXPECT_TRUE(fs::is_empty(at("ro")));
}

// Windows keeps NUL, CON and the like, with any extension, for its devices: an output
// so named is the device, written into, never a file renamed over.
TEST_F(CutconvTargets, WindowsReservedNamesAreTheirDevices) {
  if (!throughLauncher()) GTEST_SKIP() << "names Windows keeps for its devices";
  writeSmallCut("x");
  writePng(at("x.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {{3, 4}});
  const std::vector<std::string> before = listing();
  // In the test's folder, where a relative name would make its file.
  auto runHere = [&](const std::string& args) {
    std::string command = "cd " + dir.string() + " && " + program() + " " + args + " 2>" +
                          at("err.txt") + " </dev/null >" + at("out.txt");
    int raw = std::system(command.c_str());
    Result r{WEXITSTATUS(raw), lineEnds(slurp(at("out.txt"))), lineEnds(slurp(at("err.txt")))};
    fs::remove(at("err.txt"));
    fs::remove(at("out.txt"));
    return r;
  };
  for (const char* args : {"decode -o NUL x.cut", "decode -f -o nul x.cut",
                           "decode -o nul.png x.cut", "thumbnail x.cut NUL"}) {
    SCOPED_TRACE(args);
    Result r = runHere(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(), before);
  }
  Result console = runHere("decode -f -o CON x.cut");
  EXPECT_EQ(console.status, 1);
  EXPECT_NE(console.err.find("cutconv: CON: is a terminal"), std::string::npos) << console.err;
  Result encode = runHere("encode -f -o NUL x.png");
  EXPECT_EQ(encode.status, 1);
  EXPECT_NE(encode.err.find("NUL is a device or pipe; encode writes"), std::string::npos)
      << encode.err;
  EXPECT_EQ(listing(), before);
}

}  // namespace
}  // namespace cutconv_test
