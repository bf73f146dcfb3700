// SPDX-License-Identifier: MIT
// CUT files of 2 GiB and more, up to the largest the format holds (65535 rows of 65535
// packed bytes, 4 GiB and 5 bytes), written sparse so that they cost a few hundred
// MiB of disk at most and are gone after each test.

#include <sys/statvfs.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "tests/tools/cutconv_fixture.h"
#include "tools/cutconv/module_files.h"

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

// The table the module reads through keeps its position in 64 bits: seeks past 2 GiB
// succeed (the 32-bit result says only that), and reads there and past 4 GiB get the
// file's bytes.
TEST_F(Cutconv, TheModulesReadsReachEveryByteOfTheLargestCut) {
  const uint32_t height = 65535;
  const std::string cut = at("largest.cut");
  if (std::string why = writeSparseCut(cut, height); !why.empty()) GTEST_SKIP() << why;
  cutconv::ModuleFiles files;
  files.bindInput(cutconv::kImageKey, cut);
  const int32_t handle = files.open(cutconv::kImageKey, 0, 0);
  ASSERT_GT(handle, 0);
  // The last row ends 5 bytes before the end of the file, past 4 GiB.
  const int64_t lastEnd = static_cast<int64_t>(sparseCutSize(height)) - 5;
  ASSERT_GT(lastEnd, int64_t{UINT32_MAX});
  EXPECT_EQ(files.seek(handle, INT32_MAX, 0), INT32_MAX);
  EXPECT_EQ(files.seek(handle, INT32_MAX, 1), INT32_MAX) << "past 2 GiB";
  EXPECT_EQ(files.seek(handle, static_cast<int32_t>(lastEnd - 2 * int64_t{INT32_MAX}), 1),
            INT32_MAX);
  Bytes got(8, 0xEE);
  EXPECT_EQ(files.read(handle, got.data(), 8), 5) << "the end of the file";
  got.resize(5);
  EXPECT_EQ(got, rowEnd(height - 1));
  // Back before 2 GiB from past 4 GiB, and the bytes there.
  const int64_t early = 6 + 1000 * kRowBytes - 5;
  EXPECT_EQ(files.seek(handle, -INT32_MAX, 1), INT32_MAX) << "still past 2 GiB";
  const int64_t near = lastEnd + 5 - 2 * int64_t{INT32_MAX};
  EXPECT_EQ(files.seek(handle, -INT32_MAX, 1), near);
  EXPECT_EQ(files.seek(handle, static_cast<int32_t>(early - near), 1), early);
  got.assign(7, 0);
  EXPECT_EQ(files.read(handle, got.data(), 7), 7);
  EXPECT_EQ(got, test::concat({rowEnd(999), {0xFF, 0xFF}}));
  EXPECT_EQ(files.seek(handle, -1, 0), -1);
  EXPECT_EQ(files.close(handle), 1);
}

}  // namespace
}  // namespace cutconv_test
