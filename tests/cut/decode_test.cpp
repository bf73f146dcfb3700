// The row decoder against the packet grammar, row by row.

#include <gtest/gtest.h>

#include <vector>

#include "cut/codec.h"
#include "tests/support/cut_files.h"
#include "tests/support/guarded_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Feeds hand-written packed rows to the row decoder and checks its verdict, 1 or 0, and what it
// stored. One table of cases serves two tests: the first compares contents, the second runs the
// same rows, and some wider ones, in memory that ends at a forbidden page. The sentinel marks
// positions the decoder has not touched; no case stores this value itself.
constexpr uint8_t kSentinel = 0xEE;

struct DecodeCase {
  const char* what;
  Bytes packed;
  uint16_t width;
  int32_t result;
  Bytes stored;  // the row prefix on success; positions behind it keep the sentinel
};

using test::concat;
using test::repeat;

// A control byte with its top bit set is a run: the low seven bits count the pixels and one value
// byte follows. Otherwise it is the number of literal bytes that follow. The last byte must be
// 0x00 or 0x80; the same bytes earlier in the row are empty packets. So 83 05 02 07 08 00 is three
// fives, then 7 and 8.
std::vector<DecodeCase> cases() {
  return {
      {"run, literal, end", {0x83, 0x05, 0x02, 0x07, 0x08, 0x00}, 5, 1, {5, 5, 5, 7, 8}},
      {"empty literal before the end", {0x85, 0x07, 0x00, 0x00}, 5, 1, {7, 7, 7, 7, 7}},
      {"literal then run",
       {0x03, 0x01, 0x02, 0x02, 0x84, 0x03, 0x00, 0x00},
       7,
       1,
       {1, 2, 2, 3, 3, 3, 3}},
      {"end marker 0x80", {0x82, 0x06, 0x80}, 2, 1, {6, 6}},
      {"empty run takes its value byte", {0x80, 0x09, 0x02, 0x01, 0x02, 0x00}, 2, 1, {1, 2}},
      {"empty literals, short row", {0x00, 0x00, 0x00, 0x81, 0x04, 0x00}, 3, 1, {4}},
      {"short run", {0x82, 0x05, 0x00}, 5, 1, {5, 5}},
      {"end marker only", {0x00}, 9, 1, {}},
      {"end marker 0x80 only", {0x80}, 9, 1, {}},
      {"literal of 127", concat({{0x7F}, repeat(127, 0x11), {0x00}}), 127, 1, repeat(127, 0x11)},
      {"run of 127", {0xFF, 0x22, 0x00}, 127, 1, repeat(127, 0x22)},
      {"run one wider than the row", {0xFF, 0x22, 0x00}, 126, 0, {}},
      {"three pixels into two", {0x83, 0x05, 0x00}, 2, 0, {}},
      {"literal takes the end marker", {0x03, 0x01, 0x02, 0x00}, 5, 0, {}},
      {"run value is the end marker", {0x83, 0x00}, 5, 0, {}},
      {"last byte is no end marker", {0x82, 0x05, 0x01}, 5, 0, {}},
      {"literal wider than the row", {0x03, 0x01, 0x02, 0x03, 0x00}, 2, 0, {}},
      {"zero width stores nothing", {0x81, 0x01, 0x00}, 0, 0, {}},
      {"zero width, empty packets", {0x00, 0x80, 0x01, 0x00}, 0, 1, {}},
  };
}

TEST(Decode, TableOfRows) {
  for (const DecodeCase& c : cases()) {
    // One byte of slack behind the width shows a store at or beyond it.
    Bytes row(c.width + 1u, kSentinel);
    int32_t result =
        cutDecodeRow(static_cast<uint16_t>(c.packed.size()), c.packed.data(), row.data(), c.width);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(row[c.width], kSentinel) << c.what << ": stored at index width";
    if (c.result == 1) {
      EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), row.begin())) << c.what;
      // An accepted row may end short. With one pixel stored in a width of 3, positions 1 and 2
      // must still hold the sentinel.
      for (size_t i = c.stored.size(); i < c.width; ++i) {
        EXPECT_EQ(row[i], kSentinel) << c.what << ": position " << i << " was touched";
      }
    }
  }
}

TEST(Decode, ABadEndMarkerStoresNothing) {
  // The first case of the table with its last byte changed: the packets before it are sound, so
  // the marker has to be checked before anything is stored.
  Bytes packed = {0x83, 0x05, 0x02, 0x07, 0x08, 0x01};
  Bytes row(5, kSentinel);
  EXPECT_EQ(cutDecodeRow(6, packed.data(), row.data(), 5), 0);
  EXPECT_EQ(row, Bytes(5, kSentinel));
}

TEST(Decode, NeverReadsPastTheLastPackedByteNorStoresPastTheWidth) {
  // The packed bytes and the row each end where a page nobody may touch begins.
  std::vector<DecodeCase> all = cases();
  // Rows long enough for the wide moves, one ending short of its width.
  Bytes literals;
  // Forty literals of five pixels make 200 pixels. They fill the first row exactly and leave 100
  // positions of the second untouched. In the third row 0x82 is both control and value, so 100
  // bytes are 50 runs of two.
  for (int i = 0; i < 40; ++i) literals.insert(literals.end(), {0x05, 1, 2, 3, 4, 5});
  all.push_back({"wide row of literals", concat({literals, {0x00}}), 200, 1, {}});
  all.push_back({"wide row ending short", concat({literals, repeat(40, 0x00)}), 300, 1, {}});
  all.push_back({"wide row of runs", concat({repeat(100, 0x82), {0x00}}), 100, 1, {}});
  for (const DecodeCase& c : all) {
    test::GuardedBytes packed(c.packed);
    test::GuardedBytes row(Bytes(c.width, kSentinel));
    // The verdict is not compared here; a read or store out of bounds would hit the forbidden
    // page.
    cutDecodeRow(static_cast<uint16_t>(packed.size()), packed.data(), row.data(), c.width);
  }
}

}  // namespace
