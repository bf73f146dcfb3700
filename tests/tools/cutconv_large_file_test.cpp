// SPDX-License-Identifier: MIT
// CUT files of 2 GiB and more, up to the largest the format holds (65535 rows of 65535
// packed bytes, 4 GiB and 5 bytes), written sparse so that they cost a few hundred
// MiB of disk at most and are gone after each test.

#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "codec/cutcodec.h"
#include "tests/tools/cutconv_fixture.h"
#include "tools/cutconv/cut_stream.h"

namespace cutconv_test {
namespace {

constexpr uint64_t kRowBytes = 2 + 65535;

uint64_t sparseCutSize(uint32_t height) { return 6 + height * kRowBytes; }

// The last bytes of row k: a literal of three pixels and the end marker. Every byte of
// the row before them is 0, a packet of no pixels: the file's holes.
Bytes rowEnd(uint32_t k) { return {3, static_cast<uint8_t>(k), 1, 2, 0}; }

// A CUT of width 3 and height rows, each 65535 packed bytes long. Empty, or why the
// file system cannot hold it (the test is then skipped).
std::string writeSparseCut(const std::string& path, uint32_t height) {
  struct statvfs disk {};
  const uint64_t written = height * uint64_t{8192};  // a block or two around each row's end
  if (statvfs(fs::path(path).parent_path().c_str(), &disk) == 0 &&
      static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < 2 * written) {
    return "less than " + std::to_string(2 * written >> 20) + " MiB free";
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return std::strerror(errno);
  bool ok = ftruncate(fd, static_cast<off_t>(sparseCutSize(height))) == 0;
  std::string why =
      ok ? "" : std::string("no file of this size here (") + std::strerror(errno) + ")";
  const Bytes header{
      3, 0, static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, 0, 0xFF, 0xFF};
  ok = ok && pwrite(fd, header.data(), header.size(), 0) == 8;
  for (uint32_t k = 0; ok && k < height; ++k) {
    Bytes bytes = rowEnd(k);
    if (k + 1 < height) bytes.insert(bytes.end(), {0xFF, 0xFF});  // the next row's length
    const auto at = static_cast<off_t>(6 + (k + 1) * kRowBytes - 5);
    ok = pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  }
  if (!ok && why.empty()) why = std::string("cannot write it (") + std::strerror(errno) + ")";
  close(fd);
  if (!why.empty()) unlink(path.c_str());
  return why;
}

TEST_F(Cutconv, CutsOf2GiBAndMoreAreWhatInfoSays) {
  for (uint32_t height : {32768u, 65535u}) {
    const uint64_t size = sparseCutSize(height);
    SCOPED_TRACE(size);
    ASSERT_GT(size, uint64_t{INT32_MAX});
    const std::string cut = at("big.cut");
    if (std::string why = writeSparseCut(cut, height); !why.empty()) GTEST_SKIP() << why;
    Result info = run("info " + cut);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("3 x " + std::to_string(height) + ", "), std::string::npos)
        << info.out << info.err;
    EXPECT_NE(info.out.find("file " + std::to_string(size) + " bytes"), std::string::npos)
        << info.out;
    Result json = run("info --json " + cut);
    EXPECT_NE(json.out.find("\"size\": " + std::to_string(size) + ","), std::string::npos)
        << json.out << json.err;
    fs::remove(cut);
  }
}

// A file's rows are passed over by seeks of 64 bits: the walk of the largest CUT reaches
// its last row, past 4 GiB, and reads there get that row's bytes; a row that would end
// past the end of the file is no row.
TEST_F(Cutconv, TheWalkReachesTheLastRowOfTheLargestCut) {
  const uint32_t height = 65535;
  const std::string cut = at("largest.cut");
  if (std::string why = writeSparseCut(cut, height); !why.empty()) GTEST_SKIP() << why;
  cutconv::CutStream stream;
  ASSERT_EQ(stream.open(cut), "");
  uint8_t header[6];
  uint16_t width = 0, rows = 0;
  ASSERT_EQ(cutReadHeader(cutconv::CutStream::read, &stream, header, &width, &rows), CUT_SOUND);
  ASSERT_EQ(rows, height);
  uint32_t walked = 0;
  ASSERT_EQ(
      cutWalkRows(cutconv::CutStream::read, cutconv::CutStream::skip, &stream, height - 1, &walked),
      CUT_SOUND);
  Bytes last(2 + 65535);
  ASSERT_EQ(cutconv::CutStream::read(&stream, last.data(), last.size()), last.size());
  EXPECT_EQ(Bytes(last.end() - 5, last.end()), rowEnd(height - 1));
  EXPECT_EQ(cutconv::CutStream::read(&stream, last.data(), 1), 0u) << "the end of the file";
  EXPECT_EQ(stream.size(), sparseCutSize(height));
  ASSERT_GT(stream.size(), uint64_t{UINT32_MAX});

  // One byte short: the walk finds the last row ends past the file.
  ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(sparseCutSize(height) - 1)), 0);
  cutconv::CutStream shorter;
  ASSERT_EQ(shorter.open(cut), "");
  ASSERT_EQ(cutReadHeader(cutconv::CutStream::read, &shorter, header, &width, &rows), CUT_SOUND);
  EXPECT_EQ(
      cutWalkRows(cutconv::CutStream::read, cutconv::CutStream::skip, &shorter, height, &walked),
      CUT_DAMAGE_FILE_ENDS);
  EXPECT_EQ(walked, height - 1);
  fs::remove(cut);
}

}  // namespace
}  // namespace cutconv_test
