// SPDX-License-Identifier: MIT
// A CUT file written row by row through a write function, and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/cutcodec.h"
#include "tests/support/cut_files.h"

namespace {

using test::Bytes;

// Drives the CUT writer into memory and compares the bytes and statuses it gives. A writer is
// started with a write function, a width, a height and a packing buffer, which sends out the
// 6-byte header; rows then follow one call at a time. The sink collects what arrives and can run
// out of room, which is how failed writes are staged.
struct Sink {
  Bytes bytes;
  size_t room = SIZE_MAX;  // a write past this many bytes in all comes up short
};

size_t writeSink(void* user, const void* bytes, size_t count) {
  auto* sink = static_cast<Sink*>(user);
  // The inner min keeps the subtraction from wrapping when more is held than there is room for.
  // With room for 7 and 6 bytes held, a request for 2 stores 1 and returns 1.
  const size_t n = std::min(count, sink->room - std::min(sink->room, sink->bytes.size()));
  sink->bytes.insert(sink->bytes.end(), static_cast<const uint8_t*>(bytes),
                     static_cast<const uint8_t*>(bytes) + n);
  return n;
}

TEST(Writer, WritesTheHeaderAndEachRowsLengthAndPackets) {
  Sink sink;
  CutWriter writer;
  Bytes packing(cutPackingSize(5));
  ASSERT_EQ(cutWriterStart(&writer, writeSink, &sink, 5, 2, packing.data(),
                           static_cast<uint32_t>(packing.size())),
            CUT_WRITTEN);
  // The first row is one run of five, 0x85 7, then an empty literal and the end marker; the second
  // is a single literal, which has no empty packet behind it.
  const Bytes rows[] = {{7, 7, 7, 7, 7}, {1, 2, 3, 4, 5}};
  for (const Bytes& row : rows) ASSERT_EQ(cutWriterRow(&writer, row.data()), CUT_WRITTEN);
  EXPECT_EQ(sink.bytes, test::cutFile(5, 2, {{0x85, 7, 0, 0}, {5, 1, 2, 3, 4, 5, 0}}));
}

TEST(Writer, RefusesWhatNoCutFileHolds) {
  struct Case {
    uint32_t width, height;
    CutWriteStatus status;
  } cases[] = {{0, 1, CUT_WRITE_BAD_SIZE},
               {65536, 1, CUT_WRITE_BAD_SIZE},
               {1, 65536, CUT_WRITE_BAD_SIZE},
               {65535, 65535, CUT_WRITTEN},
               {1, 0, CUT_WRITTEN}};
  for (const Case& c : cases) {
    EXPECT_EQ(cutCheckSize(c.width, c.height), c.status) << c.width << " × " << c.height;
  }
  Sink sink;
  CutWriter writer;
  // One byte less than the width needs, and the refusal must come before the header goes out.
  Bytes small(cutPackingSize(4) - 1);
  EXPECT_EQ(cutWriterStart(&writer, writeSink, &sink, 4, 1, small.data(),
                           static_cast<uint32_t>(small.size())),
            CUT_WRITE_BAD_SIZE)
      << "a packing buffer too small for the width";
  EXPECT_TRUE(sink.bytes.empty());
}

TEST(Writer, ARowTooLongForItsLengthWordIsRefused) {
  const uint32_t width = 65535;
  Bytes row(width);
  // Alternating pixels leave no runs, so the row becomes 521 literals of at most 126 pixels: 65535
  // + 521 + 1 = 66057 bytes, more than a 16-bit length can say.
  for (uint32_t i = 0; i < width; ++i) row[i] = static_cast<uint8_t>(i % 2);
  Sink sink;
  CutWriter writer;
  Bytes packing(cutPackingSize(width));
  ASSERT_EQ(cutWriterStart(&writer, writeSink, &sink, width, 1, packing.data(),
                           static_cast<uint32_t>(packing.size())),
            CUT_WRITTEN);
  EXPECT_EQ(cutWriterRow(&writer, row.data()), CUT_WRITE_ROW_TOO_LONG);
  EXPECT_EQ(sink.bytes.size(), 6u) << "nothing of the row is written";
}

TEST(Writer, AShortWriteAnywhereFails) {
  // Header 6, then the row's length word 2 and its 4 packed bytes.
  for (size_t room = 0; room < 12; ++room) {
    Sink sink;
    sink.room = room;
    CutWriter writer;
    Bytes packing(cutPackingSize(5));
    CutWriteStatus status = cutWriterStart(&writer, writeSink, &sink, 5, 1, packing.data(),
                                           static_cast<uint32_t>(packing.size()));
    // The row is tried only after a sound start, so the first failure is the one compared. The
    // temporary vector lives until the call returns.
    if (status == CUT_WRITTEN) status = cutWriterRow(&writer, Bytes(5, 7).data());
    EXPECT_EQ(status, CUT_WRITE_FAILED) << "room for " << room << " bytes";
  }
}

}  // namespace
