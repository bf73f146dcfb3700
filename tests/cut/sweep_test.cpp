// SPDX-License-Identifier: MIT
// One small valid file, cut at every length and with every bit of every byte flipped:
// each load ends with a status of the loader's table, and nothing leaks.

#include <gtest/gtest.h>

#include <set>

#include "tests/cut/load_support.h"

namespace {

using test::Bytes;

Bytes sample() {
  return test::cutFile(7, 4,
                       {{0x83, 5, 0x02, 7, 8, 0x00},
                        {0x03, 1, 2, 2, 0x84, 3, 0x00, 0x00},
                        {0x80, 9, 0x81, 4, 0x00},
                        {0x87, 6, 0x80}});
}

void expectDefined(test::MemoryLoad& load, const std::string& what) {
  static const std::set<int32_t> defined = {1, -1, -7, -9, -14};
  // The rows handed over are as wide as the header says, flipped bits included.
  const Bytes& file = load.files.files["img.cut"];
  uint32_t width = file.size() >= 2 ? static_cast<uint32_t>(file[0] | (file[1] << 8)) : 0;
  int32_t result = load.load(width);
  EXPECT_TRUE(defined.count(result)) << what << ": " << result;
  load.expectBalanced();
}

TEST(Sweep, TruncatedAndBitFlippedFilesGetDefinedStatuses) {
  test::LeakGuard leaks;
  test::MemoryLoad load;
  Bytes good = sample();
  load.files.files["img.cut"] = good;
  ASSERT_EQ(load.load(7), 1);
  for (size_t length = 0; length < good.size(); ++length) {
    load.files.files["img.cut"] = Bytes(good.begin(), good.begin() + static_cast<long>(length));
    expectDefined(load, "cut to " + std::to_string(length));
  }
  for (size_t at = 0; at < good.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = good;
      bad[at] ^= static_cast<uint8_t>(1 << bit);
      load.files.files["img.cut"] = bad;
      expectDefined(load, "byte " + std::to_string(at) + " bit " + std::to_string(bit));
    }
  }
}

}  // namespace
