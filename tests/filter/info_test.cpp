// fltInfo through the built module: what it writes, what it leaves alone, and which
// I/O table it probes with.

#include <gtest/gtest.h>

#include "tests/support/cut_files.h"
#include "tests/support/fixtures.h"

namespace {

using test::Bytes;

struct InfoCall {
  host::MemoryFiles files;
  host::CountingIo io{files.table()};
  host::Record settings = host::makeSettings(io.table());
  host::Record fileInfo{host::kFileInfoSize, 0xAB};
  host::Record request{host::kInfoRequestSize};

  explicit InfoCall(const Bytes& bytes) {
    files.files["a.cut"] = bytes;
    request.setPointer(host::kInfoFileInfo, fileInfo.data());
    request.setPointer(host::kInfoSettings, settings.data());
  }
  int32_t run() {
    host::IoTable t = files.table();
    int32_t handle = t.open("a.cut", 0, 0x100, t.openUser);
    request.set32(host::kInfoHandle, static_cast<uint32_t>(handle));
    io.calls.clear();
    return test::module().info(request.data());
  }
};

Bytes rowsOf(uint16_t width, uint16_t height) {
  return test::cutFile(width, height, std::vector<Bytes>(height, Bytes{0x80 | 1, 7, 0x00}));
}

TEST(Info, FillsTheFileInfoRecord) {
  InfoCall call(rowsOf(641, 480));
  ASSERT_EQ(call.run(), 1);
  EXPECT_EQ(call.fileInfo.get32(host::kFileFormat), 108u);
  EXPECT_EQ(call.fileInfo.get32(host::kFileWidth), 641u);
  EXPECT_EQ(call.fileInfo.get32(host::kFileHeight), 480u);
  EXPECT_EQ(call.fileInfo.get32(host::kFileBitsPerPixel), 8u);
  EXPECT_EQ(call.fileInfo.get32(host::kFileImageSize), 644u * 480u);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(call.fileInfo.data() + host::kFileCompression)),
      "None");
  EXPECT_EQ(call.fileInfo.data()[host::kFileCompression + 5], 0xAB) << "only 5 bytes of name";
  EXPECT_EQ(call.fileInfo.get32(host::kFileWord40), 1u);
  EXPECT_EQ(call.fileInfo.get32(host::kFileWord44), 0u);
  // Fields the module does not own keep the host's bytes.
  for (uint32_t at : {0x00u, 0x08u, 0x14u, 0x24u, 0x48u, 0x5cu}) {
    EXPECT_EQ(call.fileInfo.get32(at), 0xABABABABu) << "offset " << at;
  }
}

TEST(Info, ImageSizeRoundsRowsUpToWords) {
  struct Case {
    uint16_t width, height;
    uint32_t size;
  };
  for (Case c : {Case{641, 1, 644}, Case{1, 1, 4}, Case{4, 1, 4}, Case{5, 2, 16},
                 Case{65535, 3, 3u * 65536}}) {
    InfoCall call(rowsOf(c.width, c.height));
    ASSERT_EQ(call.run(), 1) << c.width;
    EXPECT_EQ(call.fileInfo.get32(host::kFileImageSize), c.size) << "width " << c.width;
  }
}

TEST(Info, LargestHeaderSizeFitsThirtyTwoBits) {
  // A header of 65535 × 65535 whose row records the walk can seek over.
  Bytes bytes = test::cutFile(65535, 65535, {});
  for (int r = 0; r < 65535; ++r) {
    bytes.push_back(1);
    bytes.push_back(0);
    bytes.push_back(0);
  }
  InfoCall call(bytes);
  ASSERT_EQ(call.run(), 1);
  EXPECT_EQ(call.fileInfo.get32(host::kFileImageSize), 4294901760u);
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
    EXPECT_EQ(call.run(), -9);
    for (uint32_t at = 0; at < host::kFileInfoSize; ++at) {
      ASSERT_EQ(call.fileInfo.data()[at], 0xAB) << "byte " << at;
    }
  }
}

TEST(Info, HandleZeroMakesNoFileCall) {
  InfoCall call(rowsOf(5, 3));
  call.request.set32(host::kInfoHandle, 0);
  EXPECT_EQ(test::module().info(call.request.data()), -9);
  EXPECT_TRUE(call.io.calls.empty());
}

TEST(Info, WalksWithTheRequestsTableAndNeitherClosesNorRewinds) {
  InfoCall call(test::cutFile(4, 3, {Bytes{0x84, 1, 0}, Bytes{0}, Bytes(300, 0)}));
  EXPECT_EQ(call.run(), 1) << "the walk never unpacks: a damaged row passes it";
  InfoCall walk(test::cutFile(4, 3, {Bytes(5, 0), Bytes(1, 0), Bytes(300, 0)}));
  ASSERT_EQ(walk.run(), 1);
  std::string ops;
  for (const auto& c : walk.io.calls) ops += c.op;
  EXPECT_EQ(ops, "srrsrsrs");
  EXPECT_EQ(walk.io.calls.back().a, 300);
  EXPECT_EQ(walk.io.closes, 0);
  host::IoTable t = walk.files.table();
  EXPECT_EQ(t.seek(static_cast<int32_t>(walk.request.get32(host::kInfoHandle)), 0, 1, t.seekUser),
            318);
}

TEST(Info, NullSettingsUsesTheThreadsCurrentTable) {
  InfoCall call(rowsOf(5, 3));
  ASSERT_EQ(call.run(), 1);  // applies call.io's table to this thread
  host::MemoryFiles other;
  other.files["b.cut"] = rowsOf(9, 2);
  host::IoTable t = other.table();
  host::Record info(host::kFileInfoSize);
  host::Record request(host::kInfoRequestSize);
  request.set32(host::kInfoHandle, static_cast<uint32_t>(t.open("b.cut", 0, 0x100, t.openUser)));
  request.setPointer(host::kInfoFileInfo, info.data());
  call.io.calls.clear();
  // The handle is other's, but the table in force is call's: its handle 1 is a.cut.
  EXPECT_EQ(test::module().info(request.data()), 1);
  EXPECT_EQ(info.get32(host::kFileWidth), 5u);
  EXPECT_FALSE(call.io.calls.empty());
}

}  // namespace
