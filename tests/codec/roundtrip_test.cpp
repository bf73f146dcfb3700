// SPDX-License-Identifier: MIT
// The codec against plain per-pixel models of both algorithms, and round trips over
// many generated rows.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bench/pictures.h"
#include "codec/cutcodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The encoder written pixel by pixel, step for step as the format describes it.
Bytes modelEncode(const Bytes& row) {
  Bytes out(1, 0);
  size_t reserved = 0;
  if (row.empty()) {
    out.push_back(0);
    return out;
  }
  size_t last = row.size() - 1, p = 0;
  while (p <= last) {
    if (p < last && row[p] == row[p + 1]) {
      size_t n = 1;
      while (n < 126 && p + n <= last && row[p + n] == row[p]) ++n;
      out[reserved] = static_cast<uint8_t>(0x80 + n);
      out.push_back(row[p]);
      p += n;
      if (p == last) {
        out.push_back(0x81);
        out.push_back(row[p]);
        break;
      }
      reserved = out.size();
      out.push_back(0);
      continue;
    }
    size_t q = p, taken = 0;
    for (;;) {
      if (q == last) break;
      if (q + 2 <= last && row[q] == row[q + 1] && row[q + 1] == row[q + 2]) break;
      out.push_back(row[q++]);
      if (++taken == 126) break;
    }
    if (q == last) {
      out.push_back(row[q++]);
      ++taken;
    }
    out[reserved] = static_cast<uint8_t>(taken);
    p = q;
    if (p > last) {
      break;
    }
    reserved = out.size();
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

// The decoder written pixel by pixel: 1 and the stored prefix length, or 0.
int modelDecode(const Bytes& packed, Bytes& row, size_t width, size_t& stored) {
  stored = 0;
  size_t last = packed.size() - 1;
  if (packed[last] != 0x00 && packed[last] != 0x80) return 0;
  size_t s = 0;
  while (s < last) {
    uint8_t c = packed[s++];
    if (c & 0x80) {
      if (s == last) return 0;
      for (int i = 0; i < (c & 0x7F); ++i) {
        if (stored >= width) return 0;
        row[stored++] = packed[s];
      }
      ++s;
    } else {
      for (int i = 0; i < c; ++i) {
        if (s == last) return 0;
        if (stored >= width) return 0;
        row[stored++] = packed[s++];
      }
    }
  }
  return 1;
}

// Rows of the shapes that matter: noise, few colours, long runs, runs at the ends.
Bytes generateRow(std::mt19937& random, size_t width) {
  Bytes row(width);
  int shape = static_cast<int>(random() % 5);
  uint8_t colours = shape == 1 ? 2 : shape == 2 ? 3 : 0;
  for (size_t i = 0; i < width; ++i) {
    switch (shape) {
      case 0:
        row[i] = static_cast<uint8_t>(random());
        break;
      case 1:
      case 2:
        row[i] = static_cast<uint8_t>(random() % colours);
        break;
      case 3:
        row[i] =
            i == 0 || random() % 200 != 0 ? (i ? row[i - 1] : 9) : static_cast<uint8_t>(random());
        break;
      default:
        row[i] = static_cast<uint8_t>(i < width / 4 || i > 3 * width / 4 ? 5 : random() % 4);
    }
  }
  return row;
}

size_t randomWidth(std::mt19937& random) {
  switch (random() % 4) {
    case 0:
      return 1 + random() % 8;
    case 1:
      return 120 + random() % 140;
    case 2:
      return 1 + random() % 4096;
    default:
      return 1 + random() % 65535;
  }
}

TEST(Codec, EncoderMatchesTheModelAndRoundTrips) {
  std::mt19937 random(1234);
  for (int i = 0; i < 3000; ++i) {
    size_t width = randomWidth(random);
    Bytes row = generateRow(random, width);
    uint32_t size = 3 * static_cast<uint32_t>(width) + 1;
    Bytes out(size);
    uint32_t length = 0;
    cutEncodeRow(static_cast<uint32_t>(width), row.data(), out.data(), size, &length);
    out.resize(length);
    ASSERT_EQ(out, modelEncode(row)) << "width " << width << ", row " << i;
    uint32_t bound = width == 1 ? 3 : static_cast<uint32_t>(width + (width - 1 + 125) / 126 + 1);
    ASSERT_LE(length, bound) << "width " << width;
    ASSERT_EQ(cutMaxPackedLength(static_cast<uint32_t>(width)), bound);
    if (length > 0xFFFF) continue;  // wider than a length word can say
    Bytes back(width, 0xEE);
    ASSERT_EQ(cutDecodeRow(static_cast<uint16_t>(length), out.data(), back.data(),
                           static_cast<uint16_t>(width)),
              CUT_SOUND);
    ASSERT_EQ(back, row) << "width " << width;
  }
}

TEST(Codec, DecoderMatchesTheModelOnArbitraryBytes) {
  std::mt19937 random(99);
  for (int i = 0; i < 20000; ++i) {
    size_t length = 1 + random() % 300;
    Bytes packed(length);
    for (uint8_t& b : packed) {
      uint32_t r = random();
      b = static_cast<uint8_t>(r % 3 == 0   ? (r >> 8) % 8
                               : r % 3 == 1 ? 0x80 + (r >> 8) % 8
                                            : r >> 8);
    }
    if (random() % 2) packed.back() = random() % 2 ? 0x00 : 0x80;
    uint16_t width = static_cast<uint16_t>(random() % 64);
    Bytes fast(width + 1u, 0xEE), slow(width + 1u, 0xEE);
    size_t stored;
    int expected = modelDecode(packed, slow, width, stored);
    int32_t got =
        cutDecodeRow(static_cast<uint16_t>(length), packed.data(), fast.data(), width) == CUT_SOUND;
    ASSERT_EQ(got, expected) << "case " << i;
    ASSERT_EQ(fast[width], 0xEE) << "case " << i;
    if (expected == 1) {
      ASSERT_EQ(fast, slow) << "case " << i;
    }
  }
}

// Packets of every length, runs and literals, in rows of every width from 1 to 300:
// some fill the row, some end short of it, some go bad. The decoder's fast moves must
// leave exactly the model's bytes, inside the row and beyond its last packet, and store
// nothing at or past the width.
// A run or a literal of count pixels, chosen and filled at random.
void appendRandomPacket(std::mt19937& random, size_t count, Bytes& packed) {
  if (random() % 2) {
    packed.insert(packed.end(),
                  {static_cast<uint8_t>(0x80 | count), static_cast<uint8_t>(random())});
  } else {
    packed.push_back(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) packed.push_back(static_cast<uint8_t>(random()));
  }
}

TEST(Codec, DecoderMatchesTheModelOnEveryWidthAndPacketLength) {
  std::mt19937 random(7);
  for (size_t width = 1; width <= 300; ++width) {
    for (int trial = 0; trial < 40; ++trial) {
      size_t target = trial % 4 == 3 ? random() % (width + 1) : width;
      Bytes packed;
      size_t pixels = 0;
      while (pixels < target) {
        size_t room = target - pixels;
        size_t count = random() % 3 == 0 ? random() % 128 : random() % 20;
        if (count > room) count = room;
        appendRandomPacket(random, count, packed);
        pixels += count;
      }
      packed.push_back(trial % 2 ? 0x00 : 0x80);
      if (trial % 10 == 9)
        packed[random() % packed.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      if (packed.size() > 0xFFFF) continue;
      Bytes fast(width + 32), slow(width + 32);
      for (size_t i = 0; i < fast.size(); ++i) fast[i] = slow[i] = static_cast<uint8_t>(i * 7 + 3);
      size_t stored;
      int expected = modelDecode(packed, slow, width, stored);
      int32_t got = cutDecodeRow(static_cast<uint16_t>(packed.size()), packed.data(), fast.data(),
                                 static_cast<uint16_t>(width)) == CUT_SOUND;
      ASSERT_EQ(got, expected) << "width " << width << ", trial " << trial;
      if (expected == 1) {
        ASSERT_EQ(fast, slow) << "width " << width << ", trial " << trial;
      }
      for (size_t i = width; i < fast.size(); ++i) {
        ASSERT_EQ(fast[i], static_cast<uint8_t>(i * 7 + 3)) << "stored past the width " << width;
      }
    }
  }
}

// A row that ends short after short packets, where the decoder's moves ran past its
// last pixel: what they overwrote must come back. Empty literals after the packets
// keep the row's end out of reach of the packets' stores.
TEST(Codec, ARowEndingShortGetsBackWhatMovesRanOver) {
  std::mt19937 random(11);
  for (size_t width : {80u, 97u, 160u, 400u}) {
    for (int trial = 0; trial < 400; ++trial) {
      Bytes packed;
      size_t pixels = 0;
      const size_t target = random() % width;
      while (true) {
        size_t count = random() % 2 ? random() % 17 : 17 + random() % 16;
        if (pixels + count > target) break;
        appendRandomPacket(random, count, packed);
        pixels += count;
      }
      packed.insert(packed.end(), random() % 40, 0x00);
      packed.push_back(0x00);
      Bytes fast(width), slow(width);
      for (size_t i = 0; i < width; ++i) fast[i] = slow[i] = static_cast<uint8_t>(i * 7 + 3);
      size_t stored;
      ASSERT_EQ(modelDecode(packed, slow, width, stored), 1);
      ASSERT_EQ(cutDecodeRow(static_cast<uint16_t>(packed.size()), packed.data(), fast.data(),
                             static_cast<uint16_t>(width)),
                CUT_SOUND);
      ASSERT_EQ(fast, slow) << "width " << width << ", trial " << trial;
    }
  }
}

// Rows of pictures as people store them: the encoder gives the model's bytes, and the
// decoder gives the rows back.
TEST(Codec, PicturesOfEveryClassMatchTheModelBothWays) {
  for (bench::PictureClass kind : bench::kPictureClasses) {
    for (uint32_t width : {61u, 300u, 2048u}) {
      bench::Picture picture = bench::makePicture(kind, width, 24);
      Bytes out(3 * width + 1);
      for (uint32_t y = 0; y < picture.height; ++y) {
        Bytes row(picture.pixels.begin() + y * width, picture.pixels.begin() + (y + 1) * width);
        uint32_t length = 0;
        cutEncodeRow(width, row.data(), out.data(), static_cast<uint32_t>(out.size()), &length);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + length), modelEncode(row))
            << bench::className(kind) << " row " << y;
        for (size_t i = length; i < out.size(); ++i)
          ASSERT_EQ(out[i], 0) << "the buffer is cleared past the row";
        Bytes back(width);
        ASSERT_EQ(cutDecodeRow(static_cast<uint16_t>(length), out.data(), back.data(),
                               static_cast<uint16_t>(width)),
                  CUT_SOUND);
        ASSERT_EQ(back, row) << bench::className(kind) << " row " << y;
      }
    }
  }
}

}  // namespace
