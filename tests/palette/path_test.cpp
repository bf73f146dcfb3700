// SPDX-License-Identifier: MIT
// Where the palette file of an image lies.

#include "palette/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/posix/control.h"
#endif

namespace {

std::string pathOf(const std::string& image) {
  char out[kPalNameSize];
  if (!palPath(image.c_str(), out)) return "<too long>";
  return out;
}

TEST(PalettePath, Table) {
  struct Case {
    const char* image;
    const char* palette;
  };
  for (Case c :
       {Case{"D:/pics/cat.cut", "D:/pics/cat.PAL"}, Case{"D:\\pics\\cat.cut", "D:\\pics\\cat.PAL"},
        Case{"cat", "cat.PAL"}, Case{"cat.old.cut", "cat.old.PAL"},
        Case{"old.d/cat", "old.d/cat.PAL"}, Case{"D:cat.cut", "D:cat.PAL"},
        Case{"pics/.cut", "pics/.PAL"}, Case{"a/b\\c.cut", "a/b\\c.PAL"}, Case{"", ".PAL"},
        Case{"x", "x.PAL"}, Case{":", ":.PAL"}, Case{"cat.cut.", "cat.cut.PAL"},
        Case{"/abs/dir.x/", "/abs/dir.x/.PAL"}}) {
    EXPECT_EQ(pathOf(c.image), c.palette) << c.image;
  }
}

TEST(PalettePath, ComponentsAreCutTo255Bytes) {
  std::string longDir(300, 'd'), longBase(300, 'b');
  EXPECT_EQ(pathOf(longDir + "/.cut"), std::string(255, 'd') + ".PAL")
      << "the cut directory loses its separator with its tail";
  EXPECT_EQ(pathOf("x/" + longBase + ".cut"), "<too long>") << "2 + 255 + 4 bytes do not fit 259";
  EXPECT_EQ(pathOf(std::string(200, 'b') + ".cut"), std::string(200, 'b') + ".PAL");
  // The name and its terminator must fit 260 bytes: 259 characters do, 260 do not.
  const std::string folder(200, 'd');
  EXPECT_EQ(pathOf(folder + "/" + std::string(54, 'b') + ".cut"),
            folder + "/" + std::string(54, 'b') + ".PAL");
  EXPECT_EQ(pathOf(folder + "/" + std::string(55, 'b') + ".cut"), "<too long>");
}

TEST(PalettePath, ALongNameNeverOverrunsTheBuffer) {
  for (size_t length : {254u, 255u, 256u, 259u, 260u, 300u, 1000u}) {
    char out[kPalNameSize + 16];
    std::memset(out, 0x5A, sizeof(out));
    std::string name(length, 'n');
    bool fits = palPath(name.c_str(), *reinterpret_cast<char(*)[kPalNameSize]>(out));
    for (size_t i = kPalNameSize; i < sizeof(out); ++i) ASSERT_EQ(out[i], 0x5A) << length;
    if (fits) {
      EXPECT_LE(std::strlen(out), kPalNameSize - 1);
    }
  }
}

// Image names whose palette file would be the image itself, as each system's file
// names compare: Windows ignores case and drops trailing spaces and dots, POSIX
// compares bytes, so there "b.pal" and its "b.PAL" are two files.
TEST(PalettePath, TheImagesOwnNameIsRecognisedAsTheSystemComparesNames) {
  struct Case {
    const char* name;
    bool itself;
  };
#if defined(_WIN32)
  const Case cases[] = {
      {"a/b.PAL", true},      {"b.pal", true},   {"b.PaL", true},
      {"b.PAL ", true},       {"b.pal ", true},  {"b.pal  ", true},
      {"c:\\d\\b.Pal", true}, {"b.cut", false},  {"pal", false},
      {"x.pal/b", false},     {"b.pals", false}, {"b.PAL.", false},  // its palette is "b.PAL.PAL"
  };
#else
  const Case cases[] = {
      {"a/b.PAL", true}, {"b.PAL", true}, {"b.pal", false},   {"b.PaL", false},  {"b.PAL ", false},
      {"b.cut", false},  {"pal", false},  {"x.pal/b", false}, {"b.pals", false},
  };
#endif
  for (const Case& c : cases) EXPECT_EQ(palNamesItself(c.name), c.itself) << "\"" << c.name << "\"";
}

// Double-byte names: Shift JIS lead bytes take the next byte with them, so a second
// byte of 0x5C or 0x2E is neither a separator nor a dot.
class DoubleBytePath : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    if (GetACP() != 932) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932";
#else
    posixSetAnsiCodePage(932);
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    posixSetAnsiCodePage(65001);
#endif
  }
};

TEST_F(DoubleBytePath, SecondBytesAreNeitherSeparatorsNorDots) {
  // 0x95 0x5C is one character; read byte by byte it would hold a separator.
  EXPECT_EQ(pathOf("a.b\x95\x5C"
                   "c"),
            "a.PAL");
  EXPECT_EQ(pathOf("dir\x95\x5C"
                   "x\\cat.cut"),
            "dir\x95\x5C"
            "x\\cat.PAL");
  // 0x81 0x2E is one character; read byte by byte it would be a dot.
  EXPECT_EQ(pathOf("cat\x81\x2E"
                   "x"),
            "cat\x81\x2E"
            "x.PAL");
  // A lead byte just before the terminator ends the scan as a byte of its own.
  EXPECT_EQ(pathOf("cat.c\x81"), "cat.PAL");
}

TEST_F(DoubleBytePath, CutsNeverSplitACharacter) {
  std::string dir = std::string(254, 'd') + "\x95\x5C" + "/";
  EXPECT_EQ(pathOf(dir + "c.cut"), std::string(254, 'd') + "c.PAL");
}

#if !defined(_WIN32)
TEST(PalettePath, WithoutADoubleByteCodePageEveryByteStandsAlone) {
  EXPECT_EQ(pathOf("a.b\x95\x5C"
                   "c"),
            "a.b\x95\x5C"
            "c.PAL");
}
#endif

}  // namespace
