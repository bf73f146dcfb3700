// SPDX-License-Identifier: MIT
// cutconv's file table for the module on the largest CUT there is: positions past 2 and
// 4 GiB.

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/cut_files.h"
#include "tests/tools/sparse_cut.h"
#include "tools/cutconv/module_files.h"

namespace {

using namespace sparse_cut;

// The table the module reads through keeps its position in 64 bits: seeks past 2 GiB
// succeed (the 32-bit result says only that), and reads there and past 4 GiB get the
// file's bytes.
TEST(ModuleFiles, TheModulesReadsReachEveryByteOfTheLargestCut) {
  const uint32_t height = 65535;
  const std::string cut =
      (std::filesystem::temp_directory_path() / ("largest-" + std::to_string(getpid()) + ".cut"))
          .string();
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
  std::filesystem::remove(cut);
}

}  // namespace
