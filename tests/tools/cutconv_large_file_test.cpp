// SPDX-License-Identifier: MIT
// cutconv on CUT files of 2 GiB and more, up to the largest the format holds, written
// sparse and gone after each test.

#include "tests/tools/cutconv_fixture.h"
#include "tests/tools/sparse_cut.h"

namespace cutconv_test {
namespace {

using sparse_cut::sparseCutSize;
using sparse_cut::writeSparseCut;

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

}  // namespace
}  // namespace cutconv_test
