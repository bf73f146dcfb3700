// SPDX-License-Identifier: MIT
// The row codec's paths side by side: the one this build chose (SSE2 where there is
// SSE2) and the plain one give the same bytes and the same verdicts.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bench/pictures.h"
#include "codec/row_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows of few colours give runs of every length, of many colours literals.
Bytes randomRow(std::mt19937& random, size_t width) {
  const uint32_t colours = 1 + random() % (random() % 2 ? 3 : 256);
  const uint32_t stretch = 1 + random() % 40;
  Bytes row(width);
  uint8_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    if (random() % stretch == 0) value = static_cast<uint8_t>(random() % colours);
    row[i] = value;
  }
  return row;
}

void expectSameEncoding(const Bytes& row, const char* what) {
  const auto width = static_cast<uint32_t>(row.size());
  const auto size = static_cast<uint32_t>(cutPackingSize(width));
  Bytes chosen(size, 0xEE), plain(size, 0x11);
  uint32_t chosenLength = 0, plainLength = 1;
  cutEncodeRow(width, row.data(), chosen.data(), size, &chosenLength);
  codec::encodeRowPlain(width, row.data(), plain.data(), size, &plainLength);
  ASSERT_EQ(chosenLength, plainLength) << what << ", width " << width;
  // The whole buffer: the bytes past the packed row must be cleared by both.
  ASSERT_EQ(chosen, plain) << what << ", width " << width;
}

TEST(Paths, EncodersGiveTheSameBytes) {
  std::mt19937 random(5);
  for (size_t width = 0; width <= 400; ++width) {
    for (int trial = 0; trial < 8; ++trial) expectSameEncoding(randomRow(random, width), "random");
  }
  for (size_t width : {4096u, 65017u, 65535u}) expectSameEncoding(randomRow(random, width), "wide");
  for (bench::PictureClass kind : bench::kPictureClasses) {
    bench::Picture picture = bench::makePicture(kind, 2048, 16);
    for (uint32_t y = 0; y < picture.height; ++y) {
      expectSameEncoding(
          Bytes(picture.pixels.begin() + y * 2048, picture.pixels.begin() + (y + 1) * 2048),
          bench::className(kind));
    }
  }
}

void expectSameDecoding(const Bytes& packed, uint16_t width, const char* what) {
  Bytes chosen(width + 40u), plain(width + 40u);
  for (size_t i = 0; i < chosen.size(); ++i) chosen[i] = plain[i] = static_cast<uint8_t>(i * 5 + 1);
  const CutDamage a =
      cutDecodeRow(static_cast<uint16_t>(packed.size()), packed.data(), chosen.data(), width);
  const CutDamage b = codec::decodeRowPlain(static_cast<uint16_t>(packed.size()), packed.data(),
                                            plain.data(), width);
  ASSERT_EQ(a, b) << what << ", width " << width;
  // A refused row's content is undefined; a sound one's, and what lies past the width,
  // is not.
  if (a == CUT_SOUND) {
    ASSERT_EQ(chosen, plain) << what << ", width " << width;
  }
  for (size_t i = width; i < chosen.size(); ++i)
    ASSERT_EQ(chosen[i], static_cast<uint8_t>(i * 5 + 1));
}

TEST(Paths, DecodersGiveTheSameBytesAndVerdicts) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 20000; ++trial) {
    const auto width = static_cast<uint16_t>(random() % (trial % 2 ? 300 : 5000));
    Bytes row = randomRow(random, width);
    Bytes packed(cutPackingSize(width));
    uint32_t length = 0;
    cutEncodeRow(width, row.data(), packed.data(), static_cast<uint32_t>(packed.size()), &length);
    packed.resize(length);
    // Some rows damaged: a flipped bit, or cut short, or decoded into a narrower row.
    if (trial % 3 == 1)
      packed[random() % packed.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    if (trial % 7 == 2 && packed.size() > 1) packed.resize(1 + random() % (packed.size() - 1));
    const uint16_t into =
        trial % 5 == 3 && width > 0 ? static_cast<uint16_t>(random() % width) : width;
    expectSameDecoding(packed, into, "random");
  }
}

// On a 64-bit machine a big buffer lies far from the codec's own tables, so a mask
// narrower than a pointer, picking between the two, gives an address that is neither.
TEST(Paths, DecodesFromABufferFarFromTheCodecsTables) {
  const uint16_t width = 4000;
  Bytes row(width);
  for (size_t i = 0; i < width; ++i) row[i] = static_cast<uint8_t>(i / 3 % 7);
  std::vector<uint8_t> big(4u << 20);
  uint32_t length = 0;
  cutEncodeRow(width, row.data(), big.data() + big.size() / 2,
               static_cast<uint32_t>(cutPackingSize(width)), &length);
  Bytes back(width);
  ASSERT_EQ(
      cutDecodeRow(static_cast<uint16_t>(length), big.data() + big.size() / 2, back.data(), width),
      CUT_SOUND);
  EXPECT_EQ(back, row);
}

}  // namespace
