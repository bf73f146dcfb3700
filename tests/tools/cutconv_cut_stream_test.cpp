// SPDX-License-Identifier: MIT
// cutconv's CUT input on the largest CUT there is: positions past 2 and 4 GiB.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "codec/cutcodec.h"
#include "tests/tools/sparse_cut.h"
#include "tools/cutconv/cut_stream.h"

namespace {

using namespace sparse_cut;

// A file's rows are passed over by seeks of 64 bits: the walk of the largest CUT reaches
// its last row, past 4 GiB, and reads there get that row's bytes; a row that would end
// past the end of the file is no row.
TEST(CutStream, TheWalkReachesTheLastRowOfTheLargestCut) {
  const uint32_t height = 65535;
  const std::string cut =
      (std::filesystem::temp_directory_path() / ("largest-" + std::to_string(getpid()) + ".cut"))
          .string();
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
  std::filesystem::remove(cut);
}

}  // namespace
