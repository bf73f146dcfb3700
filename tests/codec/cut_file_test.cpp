// SPDX-License-Identifier: MIT
// A CUT file read row by row through a read function: the rows of a sound file, and one
// reason, at the right row, for every kind of damage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/cutcodec.h"
#include "tests/support/cut_files.h"

namespace {

using test::Bytes;
using test::concat;
using test::cutFile;

struct Memory {
  const Bytes& bytes;
  size_t at = 0;
};

size_t readMemory(void* user, void* buffer, size_t count) {
  auto* memory = static_cast<Memory*>(user);
  const size_t n = std::min(count, memory->bytes.size() - memory->at);
  std::memcpy(buffer, memory->bytes.data() + memory->at, n);
  memory->at += n;
  return n;
}

// Reads every row: the first damage and the row it lies in, or CUT_SOUND.
CutDamage readAll(const Bytes& file, uint32_t& row, std::vector<Bytes>* rows = nullptr) {
  Memory memory{file};
  CutReader reader;
  std::vector<uint8_t> packed(CUTCODEC_MAX_ROW_BYTES);
  row = 0;
  CutDamage damage = cutReaderStart(&reader, readMemory, &memory, packed.data());
  if (damage != CUT_SOUND) return damage;
  Bytes pixels(reader.width, 0);
  while (reader.nextRow < reader.height) {
    row = reader.nextRow;
    damage = cutReaderRow(&reader, pixels.data());
    if (damage != CUT_SOUND) return damage;
    if (rows != nullptr) rows->push_back(pixels);
  }
  return CUT_SOUND;
}

Bytes header(uint16_t width, uint16_t height, uint16_t reserved = 0) {
  return cutFile(width, height, {}, reserved);
}

TEST(CutFile, EachDamageHasItsReasonAndRow) {
  const Bytes row = {0x82, 0x07, 0x00};  // two pixels of 7
  struct Case {
    const char* what;
    Bytes file;
    CutDamage damage;
    uint32_t row;
  } cases[] = {
      {"sound", cutFile(2, 3, {row, row, row}), CUT_SOUND, 2},
      {"width 0", cutFile(0, 1, {row}), CUT_DAMAGE_BAD_HEADER, 0},
      {"height 0", cutFile(2, 0, {}), CUT_DAMAGE_BAD_HEADER, 0},
      {"reserved word 1", cutFile(2, 1, {row}, 1), CUT_DAMAGE_BAD_HEADER, 0},
      {"five bytes", Bytes{2, 0, 1, 0, 0}, CUT_DAMAGE_BAD_HEADER, 0},
      {"header only", header(2, 1), CUT_DAMAGE_FILE_ENDS, 0},
      {"ends in a length word", concat({cutFile(2, 2, {row}), {3}}), CUT_DAMAGE_FILE_ENDS, 1},
      {"ends in the data", concat({cutFile(2, 2, {row}), {3, 0, 0x82}}), CUT_DAMAGE_FILE_ENDS, 1},
      {"a row of length 0", concat({cutFile(2, 3, {row, row}), {0, 0}}), CUT_DAMAGE_EMPTY_ROW, 2},
      // A row without its end marker, and a literal of 5 with one data byte.
      {"no end marker", concat({header(4, 1), {5, 0, 4, 1, 2, 3, 4}}), CUT_DAMAGE_NO_END_MARKER, 0},
      {"literal past its data", concat({header(10, 1), {3, 0, 5, 1, 0}}), CUT_DAMAGE_PAST_DATA, 0},
      {"run without its value", cutFile(2, 2, {row, {0x82, 0x00}}), CUT_DAMAGE_PAST_DATA, 1},
      {"past the width", cutFile(2, 2, {row, {0x83, 0x07, 0x00}}), CUT_DAMAGE_PAST_WIDTH, 1},
  };
  for (const Case& c : cases) {
    uint32_t at = 99;
    EXPECT_EQ(readAll(c.file, at), c.damage) << c.what;
    EXPECT_EQ(at, c.row) << c.what;
  }
}

// Passes over bytes of memory; 0 when fewer are left.
int skipMemory(void* user, uint32_t count) {
  auto* memory = static_cast<Memory*>(user);
  if (memory->bytes.size() - memory->at < count) return 0;
  memory->at += count;
  return 1;
}

// The walk finds what lies in the rows' lengths, at the row the reader finds it, and
// nothing inside the packets; it stops behind the last row.
TEST(CutFile, TheWalkFindsDamageOfLengthsWhereTheReaderDoes) {
  const Bytes row = {0x82, 0x07, 0x00};
  const Bytes wide = {0x83, 0x07, 0x00};  // past a width of 2, which only the reader sees
  struct Case {
    const char* what;
    Bytes rows;
    CutDamage damage;
    uint32_t row;
  } cases[] = {
      {"sound, and a byte behind", concat({cutFile(2, 3, {row, row, wide}), {9}}), CUT_SOUND, 3},
      {"ends in a length word", concat({cutFile(2, 2, {row}), {3}}), CUT_DAMAGE_FILE_ENDS, 1},
      {"ends in the data", concat({cutFile(2, 2, {row}), {3, 0, 0x82}}), CUT_DAMAGE_FILE_ENDS, 1},
      {"a row of length 0", concat({cutFile(2, 3, {wide, row}), {0, 0}}), CUT_DAMAGE_EMPTY_ROW, 2},
  };
  for (const Case& c : cases) {
    Memory memory{c.rows};
    uint8_t head[6];
    uint16_t width = 0, height = 0;
    ASSERT_EQ(cutReadHeader(readMemory, &memory, head, &width, &height), CUT_SOUND) << c.what;
    uint32_t at = 99;
    EXPECT_EQ(cutWalkRows(readMemory, skipMemory, &memory, height, &at), c.damage) << c.what;
    EXPECT_EQ(at, c.row) << c.what;
    if (c.damage == CUT_SOUND) {
      EXPECT_EQ(memory.at, c.rows.size() - 1) << c.what;
    }
  }
}

TEST(CutFile, ASoundFileGivesItsRowsAndNothingAfterThemIsRead) {
  const Bytes file =
      concat({cutFile(3, 2, {{0x83, 0x05, 0x00}, {0x02, 0x01, 0x02, 0x80}}), {0xFF, 0xFF}});
  uint32_t at = 0;
  std::vector<Bytes> rows;
  ASSERT_EQ(readAll(file, at, &rows), CUT_SOUND);
  // The second row is short: its last pixel keeps the first row's.
  EXPECT_EQ(rows, (std::vector<Bytes>{{5, 5, 5}, {1, 2, 5}}));
}

TEST(CutFile, TheHeaderCheckGivesTheSize) {
  const Bytes bytes = header(640, 480);
  uint16_t width = 0, height = 0;
  ASSERT_EQ(cutCheckHeader(bytes.data(), &width, &height), CUT_SOUND);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  const Bytes max = header(65535, 65535);
  ASSERT_EQ(cutCheckHeader(max.data(), &width, &height), CUT_SOUND);
  EXPECT_EQ(width, 65535);
}

TEST(CutFile, EveryDamageHasItsOwnWords) {
  const CutDamage all[] = {CUT_SOUND,
                           CUT_DAMAGE_BAD_HEADER,
                           CUT_DAMAGE_FILE_ENDS,
                           CUT_DAMAGE_EMPTY_ROW,
                           CUT_DAMAGE_NO_END_MARKER,
                           CUT_DAMAGE_PAST_DATA,
                           CUT_DAMAGE_PAST_WIDTH};
  for (CutDamage a : all) {
    for (CutDamage b : all) {
      if (a != b) {
        EXPECT_STRNE(cutDamageText(a), cutDamageText(b));
      }
    }
  }
}

}  // namespace
