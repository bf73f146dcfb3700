// SPDX-License-Identifier: MIT
#include "tests/support/cut_files.h"

#include <algorithm>

namespace test {

namespace {
// Builds the files byte by byte, appending to a vector, with every 16-bit word low byte first. The
// rows literalRow packs are meant for cutFile, which puts the length word before each.
void put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

Bytes cutFile(uint16_t width, uint16_t height, const std::vector<Bytes>& packedRows,
              uint16_t reserved) {
  Bytes out;
  put16(out, width);
  put16(out, height);
  put16(out, reserved);
  // The number of rows is not compared with height, so a test can build a file whose header
  // disagrees with its rows. A row must stay below 65536 bytes to fit its length word.
  for (const Bytes& row : packedRows) {
    put16(out, static_cast<uint16_t>(row.size()));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

Bytes literalRow(const Bytes& pixels) {
  Bytes out;
  // A row of 300 pixels becomes packets of 126, 126 and 48; an empty row is the end marker alone.
  for (size_t at = 0; at < pixels.size(); at += 126) {
    size_t n = std::min<size_t>(126, pixels.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), pixels.begin() + static_cast<long>(at),
               pixels.begin() + static_cast<long>(at + n));
  }
  out.push_back(0x00);
  return out;
}

Bytes paletteFile(const Bytes& red, const Bytes& green, const Bytes& blue) {
  Bytes out = {0x41, 0x48, 0xE3, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,
               0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  out.resize(40, 0);
  for (size_t i = 0; i < 256; ++i) {
    // An entry takes six bytes and never straddles a 512-byte block. The first block holds entries
    // 0 to 77 and ends at 508, so entry 78 starts at 512; the next two hold 85 each, and the last
    // eight start at 1536.
    if (out.size() % 512 > 505) out.resize((out.size() / 512 + 1) * 512, 0);
    for (uint8_t c : {red[i], green[i], blue[i]}) {
      out.push_back(c);
      out.push_back(0);
    }
  }
  out.resize(2048, 0);
  return out;
}

Bytes noise(size_t count, uint32_t seed) {
  Bytes out(count);
  // The 1 keeps seed 0 from giving a zero state, which the shifts below could never leave.
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace test
