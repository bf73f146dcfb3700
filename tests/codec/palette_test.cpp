// SPDX-License-Identifier: MIT
// The .PAL rules: 2048 bytes to 256 colours and a state, and back.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/cutcodec.h"
#include "tests/support/cut_files.h"

namespace {

using test::Bytes;

// Checks that palette bytes become 256 colours and a state, and that writing the colours gives the
// same bytes back. The tests parse whole, padded, cut and altered files, then look at the state,
// the count of whole entries, the damage reason and single colours. Two of them start from the
// bytes built here: red is i, green 255 - i and blue i * 7 modulo 256, so entry 92 is 92, 163, 132
// and a swapped or shifted component shows.
Bytes someFile() {
  Bytes red(256), green(256), blue(256);
  for (int i = 0; i < 256; ++i) {
    red[i] = static_cast<uint8_t>(i);
    green[i] = static_cast<uint8_t>(255 - i);
    blue[i] = static_cast<uint8_t>(i * 7);
  }
  return test::paletteFile(red, green, blue);
}

TEST(Palette, AFileGivesItsColoursAndWritesBackToTheSameBytes) {
  const Bytes file = someFile();
  CutPalette palette;
  cutParsePalette(file.data(), file.size(), &palette);
  ASSERT_EQ(palette.state, CUT_PALETTE_SOUND);
  EXPECT_EQ(palette.entries, 256u);
  EXPECT_EQ(palette.why, CUT_PALETTE_NOT_DAMAGED);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(palette.rgb[i][0], i);
    EXPECT_EQ(palette.rgb[i][1], 255 - i);
    EXPECT_EQ(palette.rgb[i][2], static_cast<uint8_t>(i * 7));
  }
  // The fill of 0xEE makes a byte the writer leaves out show up in the comparison of the whole
  // file.
  Bytes written(CUTCODEC_PALETTE_FILE_SIZE, 0xEE);
  cutWritePalette(palette.rgb, written.data());
  EXPECT_EQ(written, file);
}

TEST(Palette, EntriesLieInTheirBlocksAndOnlyLowBytesCount) {
  uint8_t rgb[256][3] = {};
  // These entries lie at the block borders, as no entry straddles a 512-byte block. After 40
  // header bytes entry 77 starts at 40 + 77 * 6 = 502 and ends at 508, so entry 78 moves on to
  // 512. A block without a header holds 85 entries in 510 bytes, which puts entry 163 = 78 + 85 at
  // 1024.
  for (int i : {77, 78, 162, 163, 248, 255}) rgb[i][0] = static_cast<uint8_t>(i);
  Bytes file(CUTCODEC_PALETTE_FILE_SIZE);
  cutWritePalette(rgb, file.data());
  const struct {
    int entry;
    size_t offset;
  } places[] = {{77, 502}, {78, 512}, {162, 1016}, {163, 1024}, {248, 1536}, {255, 1578}};
  for (const auto& p : places) EXPECT_EQ(file[p.offset], p.entry) << "entry " << p.entry;
  for (size_t i = 1584; i < file.size(); ++i) ASSERT_EQ(file[i], 0) << "padding at " << i;
  // A component of 0x0123 is 0x23, and padding is skipped whatever it holds.
  file[512 + 1] = 0x01;
  // These are the first padding bytes of the first three blocks. A parser that read entries
  // straight through them would shift the colours behind; entry 78, now stored as 0x014E, must
  // still give 0x4E, which is 78.
  file[508] = file[1022] = file[1534] = 0x55;
  CutPalette palette;
  cutParsePalette(file.data(), file.size(), &palette);
  EXPECT_EQ(palette.rgb[78][0], 78);
  EXPECT_EQ(palette.state, CUT_PALETTE_SOUND);
}

TEST(Palette, StatesOfShortAndDamagedFiles) {
  const Bytes file = someFile();
  auto with = [&](size_t at, uint8_t value) {
    Bytes changed = file;
    changed[at] = value;
    return changed;
  };
  // Byte 12 holds the highest index, so 15 promises 16 entries; byte 13 is its high byte. Both
  // files are kept in variables because the table takes begin() and end() of the same vector, and
  // every call of the lambda returns a new one.
  const Bytes sixteen = with(12, 15), beyond = with(13, 1);
  struct Case {
    const char* what;
    Bytes bytes;
    CutPaletteState state;
    uint32_t entries;
    CutPaletteDamage why;
  } cases[] = {
      {"ends after the last entry", Bytes(file.begin(), file.begin() + 1584), CUT_PALETTE_SOUND,
       256, CUT_PALETTE_NOT_DAMAGED},
      {"ends inside the last entry", Bytes(file.begin(), file.begin() + 1583), CUT_PALETTE_SHORT,
       255, CUT_PALETTE_NOT_DAMAGED},
      {"ends in block 1", Bytes(file.begin(), file.begin() + 600), CUT_PALETTE_SHORT, 92,
       CUT_PALETTE_NOT_DAMAGED},
      {"header only", Bytes(file.begin(), file.begin() + 40), CUT_PALETTE_SHORT, 0,
       CUT_PALETTE_NOT_DAMAGED},
      {"seven bytes", Bytes(file.begin(), file.begin() + 7), CUT_PALETTE_DAMAGED, 0,
       CUT_PALETTE_TOO_SHORT},
      {"not AH", with(1, 'X'), CUT_PALETTE_DAMAGED, 0, CUT_PALETTE_BAD_ID},
      {"another file type", with(6, 11), CUT_PALETTE_DAMAGED, 0, CUT_PALETTE_NOT_A_PALETTE},
      {"subtype 1", with(7, 1), CUT_PALETTE_DAMAGED, 0, CUT_PALETTE_NOT_A_PALETTE},
      {"another version", with(2, 0), CUT_PALETTE_SOUND, 256, CUT_PALETTE_NOT_DAMAGED},
      // A header that promises 16 entries: 16 are whole, 15 are short.
      {"all 16 promised", Bytes(sixteen.begin(), sixteen.begin() + 40 + 16 * 6), CUT_PALETTE_SOUND,
       16, CUT_PALETTE_NOT_DAMAGED},
      {"15 of 16 promised", Bytes(sixteen.begin(), sixteen.begin() + 40 + 15 * 6),
       CUT_PALETTE_SHORT, 15, CUT_PALETTE_NOT_DAMAGED},
      {"a promise past 255", Bytes(beyond.begin(), beyond.begin() + 1583), CUT_PALETTE_SHORT, 255,
       CUT_PALETTE_NOT_DAMAGED},
  };
  for (const Case& c : cases) {
    CutPalette palette;
    cutParsePalette(c.bytes.data(), c.bytes.size(), &palette);
    EXPECT_EQ(palette.state, c.state) << c.what;
    EXPECT_EQ(palette.entries, c.entries) << c.what;
    EXPECT_EQ(palette.why, c.why) << c.what;
    EXPECT_STRNE(cutPaletteDamageText(palette.why), "") << c.what;
  }
  // What a short file lacks is black, to the component; what it holds is kept. Entry 92
  // lies at 596: its red and green are there, its blue at 600 is not.
  CutPalette palette;
  cutParsePalette(file.data(), 600, &palette);
  EXPECT_EQ(palette.rgb[91][2], static_cast<uint8_t>(91 * 7));
  EXPECT_EQ(palette.rgb[92][0], 92);
  EXPECT_EQ(palette.rgb[92][1], 255 - 92);
  EXPECT_EQ(palette.rgb[92][2], 0);
  EXPECT_EQ(palette.rgb[93][0], 0);
}

TEST(Palette, TheDefaultIsGrey) {
  uint8_t rgb[256][3];
  std::memset(rgb, 0xEE, sizeof rgb);
  cutGreyPalette(rgb);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[i][c], i);
  }
}

}  // namespace
