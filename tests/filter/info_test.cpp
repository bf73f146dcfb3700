// SPDX-License-Identifier: MIT
// fltInfo through the built module: what it writes, what it leaves alone, and which
// I/O table it probes with.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/cut_files.h"
#include "tests/support/fixtures.h"

namespace {

using test::Bytes;

// Calls fltInfo on in-memory CUT files and checks the status, the record it fills and the file
// calls it makes. Each test builds an InfoCall from a file's bytes; run() opens the file, calls
// the module and leaves the results in fileInfo and io.calls. The record starts as 0xAB bytes, so
// whatever the module did not write can be recognised. The members are initialised in order, each
// from the one before, and request points into the object itself, so an InfoCall must stay where
// it was built.
struct InfoCall {
  host::MemoryFiles files;
  host::CountingIo io{files.table()};
  ThreadContext settings = host::makeSettings(io.table());
  FileInfo fileInfo;
  InfoRequest request{};

  explicit InfoCall(const Bytes& bytes) {
    files.files["a.cut"] = bytes;
    std::memset(&fileInfo, 0xAB, sizeof(fileInfo));
    request.fileInfo = &fileInfo;
    request.settings = &settings;
  }
  int32_t run() {
    // Opens through the uncounted table and clears the log, so that io.calls holds the module's
    // own calls alone.
    IoTable t = files.table();
    request.handle = t.open("a.cut", CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, t.openUser);
    io.calls.clear();
    return test::module().info(&request);
  }
  const uint8_t* fileInfoBytes() const { return reinterpret_cast<const uint8_t*>(&fileInfo); }
};

// Each row is the same three bytes whatever the width, which is enough because fltInfo steps over
// rows without unpacking them.
Bytes rowsOf(uint16_t width, uint16_t height) {
  return test::cutFile(width, height, std::vector<Bytes>(height, Bytes{0x80 | 1, 7, 0x00}));
}

TEST(Info, FillsTheFileInfoRecord) {
  InfoCall call(rowsOf(641, 480));
  ASSERT_EQ(call.run(), 1);
  const FileInfo& info = call.fileInfo;
  EXPECT_EQ(info.format, 108u);
  EXPECT_EQ(info.width, 641u);
  EXPECT_EQ(info.height, 480u);
  EXPECT_EQ(info.bitsPerPixel, 8u);
  EXPECT_EQ(info.imageSize, 644u * 480u);
  EXPECT_EQ(std::string(info.compression), "None");
  EXPECT_EQ(static_cast<uint8_t>(info.compression[5]), 0xAB) << "only 5 bytes of name";
  EXPECT_EQ(info.hostWord40, 1u);
  EXPECT_EQ(info.hostWord44, 0u);
  // Fields the module does not own keep the host's bytes.
  for (uint32_t at : {0x00u, 0x08u, 0x14u, 0x24u, 0x48u, 0x5cu}) {
    // Copied out rather than read through a cast pointer, which would break the aliasing rules.
    uint32_t word;
    std::memcpy(&word, call.fileInfoBytes() + at, 4);
    EXPECT_EQ(word, 0xABABABABu) << "offset " << at;
  }
}

TEST(Info, ImageSizeRoundsRowsUpToWords) {
  struct Case {
    uint16_t width, height;
    uint32_t size;
  };
  // Rows round up to a multiple of 4: 5 becomes 8, and two rows make 16, while 4 stays 4. 65535
  // becomes 65536, which no longer fits the header's 16 bits.
  for (Case c : {Case{641, 1, 644}, Case{1, 1, 4}, Case{4, 1, 4}, Case{5, 2, 16},
                 Case{65535, 3, 3u * 65536}}) {
    InfoCall call(rowsOf(c.width, c.height));
    ASSERT_EQ(call.run(), 1) << c.width;
    EXPECT_EQ(call.fileInfo.imageSize, c.size) << "width " << c.width;
  }
}

TEST(Info, LargestHeaderSizeFitsThirtyTwoBits) {
  // A header of 65535 × 65535 whose row records the walk can seek over.
  Bytes bytes = test::cutFile(65535, 65535, {});
  // Each record is a length word of 1, low byte first, and one byte of data.
  for (int r = 0; r < 65535; ++r) {
    bytes.push_back(1);
    bytes.push_back(0);
    bytes.push_back(0);
  }
  InfoCall call(bytes);
  ASSERT_EQ(call.run(), 1);
  // 65536 × 65535, which is 65536 short of 2^32 and would overflow a signed 32-bit product.
  EXPECT_EQ(call.fileInfo.imageSize, 4294901760u);
}

TEST(Info, RefusedFilesLeaveFileInfoUntouched) {
  Bytes good = rowsOf(5, 3);
  std::vector<Bytes> refused = {
      Bytes(good.begin(), good.end() - 4),  // ends before the last row's length word
      test::cutFile(0, 3, {}),
      test::cutFile(5, 0, {}),
      test::cutFile(5, 1, {{0}}, 1),
      Bytes{5, 0, 1},  // shorter than a header
      Bytes{}};
  for (const Bytes& bytes : refused) {
    InfoCall call(bytes);
    EXPECT_EQ(call.run(), CUT_ERROR_FILE_FORMAT);
    for (uint32_t at = 0; at < sizeof(FileInfo); ++at) {
      ASSERT_EQ(call.fileInfoBytes()[at], 0xAB) << "byte " << at;
    }
  }
}

TEST(Info, HandleZeroMakesNoFileCall) {
  InfoCall call(rowsOf(5, 3));
  call.request.handle = 0;
  // Calls the module directly, since run() would open the file and replace the zero handle.
  EXPECT_EQ(test::module().info(&call.request), CUT_ERROR_FILE_FORMAT);
  EXPECT_TRUE(call.io.calls.empty());
}

TEST(Info, WalksWithTheRequestsTableAndNeitherClosesNorRewinds) {
  InfoCall call(test::cutFile(4, 3, {Bytes{0x84, 1, 0}, Bytes{0}, Bytes(300, 0)}));
  EXPECT_EQ(call.run(), 1) << "the walk never unpacks: a damaged row passes it";
  InfoCall walk(test::cutFile(4, 3, {Bytes(5, 0), Bytes(1, 0), Bytes(300, 0)}));
  ASSERT_EQ(walk.run(), 1);
  std::string ops;
  for (const auto& c : walk.io.calls) ops += c.op;
  // One seek and the header read, then for each of the three rows a read of its length word and a
  // seek over its data.
  EXPECT_EQ(ops, "srrsrsrs");
  EXPECT_EQ(walk.io.calls.back().a, 300);
  EXPECT_EQ(walk.io.closes, 0);
  IoTable t = walk.files.table();
  // A seek by 0 from the current position reports where the walk stopped: 6 header bytes plus
  // records of 7, 3 and 302 bytes, the end of the file.
  EXPECT_EQ(t.seek(walk.request.handle, 0, 1, t.seekUser), 318);
}

TEST(Info, NullSettingsUsesTheThreadsCurrentTable) {
  InfoCall call(rowsOf(5, 3));
  ASSERT_EQ(call.run(), 1);  // applies call.io's table to this thread
  host::MemoryFiles other;
  other.files["b.cut"] = rowsOf(9, 2);
  IoTable t = other.table();
  FileInfo info{};
  InfoRequest request{};
  request.handle = t.open("b.cut", CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, t.openUser);
  request.fileInfo = &info;
  call.io.calls.clear();
  // The handle is other's, but the table in force is call's: its handle 1 is a.cut.
  EXPECT_EQ(test::module().info(&request), 1);
  // A width of 9 would mean that b.cut was read. The first run left a.cut at its end, so success
  // here also depends on the walk's opening seek.
  EXPECT_EQ(info.width, 5u);
  EXPECT_FALSE(call.io.calls.empty());
}

}  // namespace
