// SPDX-License-Identifier: MIT
// The row decoder against the packet grammar, row by row.

#include <gtest/gtest.h>

#include <vector>

#include "codec/cutcodec.h"
#include "tests/support/cut_files.h"
#include "tests/support/guarded_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
// No case stores a pixel of this value, so a position that still holds it was not written.
constexpr uint8_t kSentinel = 0xEE;

struct DecodeCase {
  const char* what;
  Bytes packed;
  uint16_t width;
  CutDamage result;
  Bytes stored;  // the row prefix on success; positions behind it keep the sentinel
};

using test::concat;
using test::repeat;

// A packet byte holds a count in its low seven bits: with the top bit set the next byte is
// repeated that often, with it clear that many bytes are copied. 83 05 02 07 08 00 is thus three
// 5s, then 7 and 8. A count of 0 stores nothing and ends the row only as the last byte, which is
// why 00 00 00 81 04 00 still yields a 4.
std::vector<DecodeCase> cases() {
  return {
      {"run, literal, end", {0x83, 0x05, 0x02, 0x07, 0x08, 0x00}, 5, CUT_SOUND, {5, 5, 5, 7, 8}},
      {"empty literal before the end", {0x85, 0x07, 0x00, 0x00}, 5, CUT_SOUND, {7, 7, 7, 7, 7}},
      {"literal then run",
       {0x03, 0x01, 0x02, 0x02, 0x84, 0x03, 0x00, 0x00},
       7,
       CUT_SOUND,
       {1, 2, 2, 3, 3, 3, 3}},
      {"end marker 0x80", {0x82, 0x06, 0x80}, 2, CUT_SOUND, {6, 6}},
      {"empty run takes its value byte",
       {0x80, 0x09, 0x02, 0x01, 0x02, 0x00},
       2,
       CUT_SOUND,
       {1, 2}},
      {"empty literals, short row", {0x00, 0x00, 0x00, 0x81, 0x04, 0x00}, 3, CUT_SOUND, {4}},
      {"short run", {0x82, 0x05, 0x00}, 5, CUT_SOUND, {5, 5}},
      {"end marker only", {0x00}, 9, CUT_SOUND, {}},
      {"end marker 0x80 only", {0x80}, 9, CUT_SOUND, {}},
      {"literal of 127", concat({{0x7F}, repeat(127, 0x11), {0x00}}), 127, CUT_SOUND,
       repeat(127, 0x11)},
      {"run of 127", {0xFF, 0x22, 0x00}, 127, CUT_SOUND, repeat(127, 0x22)},
      {"run one wider than the row", {0xFF, 0x22, 0x00}, 126, CUT_DAMAGE_PAST_WIDTH, {}},
      {"three pixels into two", {0x83, 0x05, 0x00}, 2, CUT_DAMAGE_PAST_WIDTH, {}},
      {"literal takes the end marker", {0x03, 0x01, 0x02, 0x00}, 5, CUT_DAMAGE_PAST_DATA, {}},
      {"run value is the end marker", {0x83, 0x00}, 5, CUT_DAMAGE_PAST_DATA, {}},
      {"last byte is no end marker", {0x82, 0x05, 0x01}, 5, CUT_DAMAGE_NO_END_MARKER, {}},
      {"literal wider than the row", {0x03, 0x01, 0x02, 0x03, 0x00}, 2, CUT_DAMAGE_PAST_WIDTH, {}},
      {"zero width stores nothing", {0x81, 0x01, 0x00}, 0, CUT_DAMAGE_PAST_WIDTH, {}},
      {"zero width, empty packets", {0x00, 0x80, 0x01, 0x00}, 0, CUT_SOUND, {}},
      // Where a literal would reach both, the limit its pixels meet first names it.
      {"literal past width before data",
       {0x05, 0x01, 0x02, 0x03, 0x00},
       1,
       CUT_DAMAGE_PAST_WIDTH,
       {}},
      {"literal past data before width", {0x05, 0x01, 0x00}, 10, CUT_DAMAGE_PAST_DATA, {}},
      {"literal at both limits at once", {0x03, 0x01, 0x02, 0x00}, 2, CUT_DAMAGE_PAST_DATA, {}},
      {"no end marker after a literal",
       {0x04, 0x01, 0x02, 0x03, 0x04},
       4,
       CUT_DAMAGE_NO_END_MARKER,
       {}},
  };
}

TEST(Decode, TableOfRows) {
  for (const DecodeCase& c : cases()) {
    // One byte of slack behind the width shows a store at or beyond it.
    Bytes row(c.width + 1u, kSentinel);
    // The longest packed row in the table is 129 bytes, a literal of 127 with its count and end
    // marker, so the size fits 16 bits.
    CutDamage result =
        cutDecodeRow(static_cast<uint16_t>(c.packed.size()), c.packed.data(), row.data(), c.width);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(row[c.width], kSentinel) << c.what << ": stored at index width";
    // For a damaged row only the result and the slack byte are checked; what lies inside the width
    // is left open.
    if (c.result == CUT_SOUND) {
      EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), row.begin())) << c.what;
      // A short row leaves its tail alone: 82 05 00 at width 5 writes positions 0 and 1, and 2 to
      // 4 must keep the sentinel.
      for (size_t i = c.stored.size(); i < c.width; ++i) {
        EXPECT_EQ(row[i], kSentinel) << c.what << ": position " << i << " was touched";
      }
    }
  }
}

// The packets before the bad last byte would fill all five pixels, so an untouched row shows that
// the marker is checked before anything is stored.
TEST(Decode, ABadEndMarkerStoresNothing) {
  Bytes packed = {0x83, 0x05, 0x02, 0x07, 0x08, 0x01};
  Bytes row(5, kSentinel);
  EXPECT_EQ(cutDecodeRow(6, packed.data(), row.data(), 5), CUT_DAMAGE_NO_END_MARKER);
  EXPECT_EQ(row, Bytes(5, kSentinel));
}

TEST(Decode, NeverReadsPastTheLastPackedByteNorStoresPastTheWidth) {
  // The packed bytes and the row each end where a page nobody may touch begins.
  std::vector<DecodeCase> all = cases();
  // Rows long enough for the wide moves, one ending short of its width.
  Bytes literals;
  // 40 literals of five pixels make 240 packed bytes and 200 pixels, exactly the width of the
  // first row added below.
  for (int i = 0; i < 40; ++i) literals.insert(literals.end(), {0x05, 1, 2, 3, 4, 5});
  all.push_back({"wide row of literals", concat({literals, {0x00}}), 200, CUT_SOUND, {}});
  // Of the 40 zero bytes, 39 are empty literals and the last is the end marker, so 100 of the 300
  // positions stay unwritten.
  all.push_back(
      {"wide row ending short", concat({literals, repeat(40, 0x00)}), 300, CUT_SOUND, {}});
  // The 100 bytes pair up into 50 runs, each of two pixels whose value is 0x82 as well, which
  // fills the width of 100.
  all.push_back({"wide row of runs", concat({repeat(100, 0x82), {0x00}}), 100, CUT_SOUND, {}});
  for (const DecodeCase& c : all) {
    test::GuardedBytes packed(c.packed);
    test::GuardedBytes row(Bytes(c.width, kSentinel));
    // The result is not compared, since an access beyond either buffer faults by itself; the rows
    // added above can therefore leave their stored pixels empty.
    cutDecodeRow(static_cast<uint16_t>(packed.size()), packed.data(), row.data(), c.width);
  }
}

}  // namespace
