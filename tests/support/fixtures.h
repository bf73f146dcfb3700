// SPDX-License-Identifier: MIT
#pragma once

// What most suites share: the built module loaded once through the host library, and
// a guard that proves every kernel block taken during a test was given back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "toolkit/host/images.h"
#include "toolkit/host/io_tables.h"
#include "toolkit/host/module.h"
#include "toolkit/imgkernel/imgkernel.h"

namespace test {

// The module beside the test program, loaded on first use and kept for the program.
const FilterModule& module();

// A pointer as the 32-bit word a request field or callback value carries.
inline uint32_t wordOf(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Fails the current test when kernel blocks are live at its end that were not live at
// its start. The module is loaded first, so its start-up is not counted.
class LeakGuard {
 public:
  LeakGuard() : start_((module(), kernelTestLiveBlocks())) {}
  ~LeakGuard() { EXPECT_EQ(kernelTestLiveBlocks(), start_) << "kernel blocks leaked"; }

 private:
  int32_t start_;
};

// A toolkit bitmap with its pixels, top row first.
struct TestBitmap {
  BitmapDesc desc{};
  std::vector<uint8_t> pixels;
  TestBitmap(uint32_t width, uint32_t height, uint32_t bitsPerPixel = 8);
};

// A load request for name with a callback that records every row it is handed.
struct RecordedRow {
  uint32_t context, flags, index, rows, value;
  void* bitmap;
  std::vector<uint8_t> pixels;
};

class LoadRun {
 public:
  // The callback returns failResult for row failAtRow and 1 for every other row.
  LoadRun(const char* name, uint32_t width, ThreadContext* settings);
  int32_t run();

  LoadRequest request{};
  BitmapDesc bitmap{};
  std::vector<RecordedRow> rows;
  uint32_t width;
  int32_t failAtRow = -1;
  int32_t failResult = 0;
  // Holds the settings record a test hands in; null means none.
  ThreadContext* settings;
};

// An I/O table whose open gives handle 0 and whose other operations do nothing.
IoTable zeroHandleFiles();

// A unique path in the temporary directory, removed with its palette file at the end
// of the test.
class TempPath {
 public:
  explicit TempPath(const std::string& stem);
  ~TempPath();
  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }
  std::string palette() const;

 private:
  std::string path_;
};

}  // namespace test
