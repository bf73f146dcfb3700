// SPDX-License-Identifier: MIT
// The row encoder's exact bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "codec/cutcodec.h"
#include "tests/support/cut_files.h"
#include "tests/support/guarded_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::concat;
using test::repeat;
Bytes ramp(size_t n, uint8_t first = 0) {
  Bytes out(n);
  std::iota(out.begin(), out.end(), first);
  return out;
}

Bytes encode(const Bytes& row) {
  // A row of no pixels packs into 2 bytes, one more than 3 × 0 + 1.
  uint32_t size = row.empty() ? 2 : 3 * static_cast<uint32_t>(row.size()) + 1;
  Bytes out(size + 8, 0xEE);
  uint32_t length = 0xFFFF;
  EXPECT_EQ(cutEncodeRow(static_cast<uint32_t>(row.size()), row.data(), out.data(), size, &length),
            1);
  for (uint32_t i = length; i < size; ++i) {
    EXPECT_EQ(out[i], 0) << "byte " << i << " of the buffer was not cleared";
  }
  for (uint32_t i = size; i < size + 8; ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the buffer";
  out.resize(length);
  return out;
}

struct EncodeCase {
  Bytes row;
  Bytes packed;
};

TEST(Encode, TableOfRows) {
  std::vector<EncodeCase> cases = {
      {{7, 7, 7, 7, 7}, {0x85, 0x07, 0x00, 0x00}},
      {{1, 2, 3, 4}, {0x04, 1, 2, 3, 4, 0x00}},
      {{1, 2}, {0x02, 1, 2, 0x00}},
      {{6, 6}, {0x82, 0x06, 0x00, 0x00}},
      {{9}, {0x01, 0x09, 0x00}},
      {{}, {0x00, 0x00}},
      {{1, 2, 2, 3, 3, 3, 3}, {0x03, 1, 2, 2, 0x84, 3, 0x00, 0x00}},
      {{1, 2, 3, 4, 5, 5, 5}, {0x04, 1, 2, 3, 4, 0x83, 5, 0x00, 0x00}},
      {{5, 5, 5, 5, 1}, {0x84, 5, 0x81, 1, 0x00}},
      {{5, 5, 1}, {0x82, 5, 0x81, 1, 0x00}},
      {{1, 5, 5, 2}, {0x04, 1, 5, 5, 2, 0x00}},
      {{1, 5, 5, 5, 2}, {0x01, 1, 0x83, 5, 0x81, 2, 0x00}},
      {{5, 5, 1, 2}, {0x82, 5, 0x02, 1, 2, 0x00}},
      {{1, 1, 2, 2}, {0x82, 1, 0x82, 2, 0x00, 0x00}},
      {{1, 2, 3, 3}, {0x04, 1, 2, 3, 3, 0x00}},
      {{1, 2, 2, 2, 2, 2, 2}, {0x01, 1, 0x86, 2, 0x00, 0x00}},
      {concat({repeat(10, 3), {1, 2}}), {0x8A, 3, 0x02, 1, 2, 0x00}},
      {repeat(126, 7), {0xFE, 7, 0x00, 0x00}},
      {repeat(127, 7), {0xFE, 7, 0x81, 7, 0x00}},
      {repeat(128, 7), {0xFE, 7, 0x82, 7, 0x00, 0x00}},
      {repeat(130, 7), {0xFE, 7, 0x84, 7, 0x00, 0x00}},
      {repeat(253, 7), {0xFE, 7, 0xFE, 7, 0x81, 7, 0x00}},
      {ramp(126), concat({{0x7E}, ramp(126), {0x00}})},
      {ramp(127), concat({{0x7F}, ramp(127), {0x00}})},
      {ramp(128), concat({{0x7E}, ramp(126), {0x02, 0x7E, 0x7F, 0x00}})},
      {concat({ramp(126), {0xC8, 0xC8, 0xC8}}),
       concat({{0x7E}, ramp(126), {0x83, 0xC8, 0x00, 0x00}})},
      // Packets of up to 31 pixels found near the row's end: a run that leaves only the
      // last pixel, and one of 32 that leaves two.
      {concat({ramp(2), repeat(32, 9), {1}}), concat({{0x02}, ramp(2), {0xA0, 9, 0x81, 1, 0x00}})},
      {concat({ramp(2), repeat(32, 9), {1, 2}}),
       concat({{0x02}, ramp(2), {0xA0, 9, 0x02, 1, 2, 0x00}})},
  };
  for (const EncodeCase& c : cases) {
    Bytes packed = encode(c.row);
    EXPECT_EQ(packed, c.packed) << "row of " << c.row.size() << " pixels";
    Bytes back(c.row.size() + 1, 0xEE);
    ASSERT_EQ(cutDecodeRow(static_cast<uint16_t>(packed.size()), packed.data(), back.data(),
                           static_cast<uint16_t>(c.row.size())),
              CUT_SOUND);
    back.pop_back();
    EXPECT_EQ(back, c.row);
  }
}

// The encoder's wide moves stop at the buffer's end: a buffer of exactly the packed
// length, with guard bytes behind it, for each kind of row; and its reads stop at the
// row's end, which a page nobody may touch follows.
TEST(Encode, ABufferOfExactlyThePackedLengthIsNeverOverrun) {
  std::mt19937 random(5);
  auto noiseOf = [&](size_t n) {
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
  };
  std::vector<Bytes> rows = {
      concat({ramp(17), repeat(20, 9)}),  // a literal, then a run at the buffer's end
      concat({repeat(20, 9), ramp(17)}),
      concat({ramp(20), repeat(5, 9), ramp(20)}),  // a short run near the row's end
      repeat(1, 3),
      repeat(37, 3),
      repeat(300, 3),
      ramp(1),
      ramp(5),
      ramp(16),
      ramp(33),
      ramp(127),
      ramp(200),
      concat({ramp(3), repeat(3, 1), ramp(2), repeat(2, 8), ramp(31)}),
  };
  for (size_t n : {1, 2, 7, 15, 16, 17, 31, 32, 33, 100, 1000}) rows.push_back(noiseOf(n));
  for (const Bytes& row : rows) {
    const uint32_t width = static_cast<uint32_t>(row.size());
    test::GuardedBytes guardedRow(row);
    Bytes roomy(3 * width + 1);
    uint32_t length = 0;
    cutEncodeRow(width, guardedRow.data(), roomy.data(), static_cast<uint32_t>(roomy.size()),
                 &length);
    constexpr size_t kGuard = 32;
    Bytes exact(length + kGuard, 0xEE);
    uint32_t exactLength = 0;
    cutEncodeRow(width, guardedRow.data(), exact.data(), length, &exactLength);
    EXPECT_EQ(exactLength, length) << "row of " << width;
    EXPECT_TRUE(std::equal(roomy.begin(), roomy.begin() + length, exact.begin())) << width;
    for (size_t i = length; i < exact.size(); ++i) {
      ASSERT_EQ(exact[i], 0xEE) << "guard byte " << i - length << " behind a row of " << width;
    }
  }
}

TEST(Encode, BuffersAboveSixteenBitsAreClearedWhole) {
  // The saver's packing buffer for width 65535 is 196606 bytes.
  Bytes row(65535, 4);
  Bytes out(3 * 65535 + 1, 0xEE);
  uint32_t length = 0;
  cutEncodeRow(65535, row.data(), out.data(), static_cast<uint32_t>(out.size()), &length);
  EXPECT_EQ(length, 2u * 521 + 2);  // 520 runs of 126, one of 15, empty literal, end
  for (size_t i = length; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "byte " << i;
}

}  // namespace
