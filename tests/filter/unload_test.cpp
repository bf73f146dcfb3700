// SPDX-License-Identifier: MIT
// Unloading the module runs the process-detach path: every context is destroyed, its
// blocks are given back and the hot-key window class goes. This program loads the
// module itself, so that the unload really drops the last reference.

#include <gtest/gtest.h>

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "tests/support/cut_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/windows_driver.h"

namespace {

int32_t probeNothing(const FilterModule& m) {
  ThreadContext settings = host::makeSettings(host::kernelFiles());
  FileInfo info{};
  InfoRequest request{};
  request.fileInfo = &info;
  request.settings = &settings;
  return m.info(&request);
}

TEST(Unload, ReleasesTheContextsOfEveryThread) {
  int32_t startBlocks = kernelTestLiveBlocks();
  int32_t startups = kernelTestStartupCount();
  FilterModule m;
  std::string error;
  ASSERT_TRUE(hostLoadModule(hostDefaultModulePath(), m, error)) << error;
  EXPECT_EQ(kernelTestLiveBlocks(), startBlocks) << "nothing is set up at attach";

  EXPECT_EQ(probeNothing(m), -9);
  bool waiting = true;
  std::thread other([&] {
    EXPECT_EQ(probeNothing(m), -9);
    while (__atomic_load_n(&waiting, __ATOMIC_ACQUIRE)) std::this_thread::yield();
  });
  // Both threads hold a context now; the other is still alive at unload.
  while (kernelTestLiveBlocks() < startBlocks + 5) std::this_thread::yield();
  EXPECT_EQ(kernelTestStartupCount(), startups + 1);
  EXPECT_TRUE(test::classRegistered("VaroGlobalHotKeyClass"));

  hostUnloadModule(m);
  EXPECT_EQ(kernelTestLiveBlocks(), startBlocks);
  EXPECT_FALSE(test::classRegistered("VaroGlobalHotKeyClass"));
  __atomic_store_n(&waiting, false, __ATOMIC_RELEASE);
  other.join();
  EXPECT_EQ(kernelTestLiveBlocks(), startBlocks);
#if defined(_WIN32)
  // A fault the host handles itself must not reach a handler in unmapped code.
  EXPECT_TRUE(IsBadReadPtr(nullptr, 1));
#endif
}

// A thread's first request when its context cannot be made (the owner, the context or
// its slot cannot be allocated): the request fails without touching a file, and the
// window class registered on the way is gone again.
TEST(Unload, AFirstContextThatCannotBeMadeLeavesNothingAndTouchesNoFile) {
  int32_t startBlocks = kernelTestLiveBlocks();
  FilterModule m;
  std::string error;
  ASSERT_TRUE(hostLoadModule(hostDefaultModulePath(), m, error)) << error;
  host::MemoryFiles files;
  files.files["a.cut"] = test::cutFile(1, 1, {test::literalRow({7})});
  host::CountingIo io(files.table());
  host::Image image;
  image.width = image.height = 1;
  image.pixels = {7};
  BitmapDesc bitmap{};
  uint8_t pixel = 0;
  bitmap.pixels = &pixel;
  bitmap.stride = bitmap.width = bitmap.height = 1;
  bitmap.bitsPerPixel = 8;
  ThreadContext settings = host::makeSettings(io.table());
  LoadRequest load{};
  load.name = "a.cut";
  load.bitmap = &bitmap;
  load.settings = &settings;

  for (int failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    kernelTestFailAllocation(failing);
    EXPECT_EQ(host::queryInfo(m, "a.cut", io.table()).status, -9);
    EXPECT_EQ(io.reads + io.seeks, 0) << "only the host's own open and close";
    kernelTestFailAllocation(failing);
    EXPECT_EQ(m.load(&load), -1);
    kernelTestFailAllocation(failing);
    EXPECT_EQ(host::saveImage(m, "b.cut", io.table(), image), -1);
    kernelTestFailAllocation(0);
    EXPECT_EQ(io.opens, failing) << "no file opened by the module";
    EXPECT_EQ(io.writes, 0);
    EXPECT_EQ(files.files.count("b.cut"), 0u);
    EXPECT_FALSE(test::classRegistered("VaroGlobalHotKeyClass"));
    EXPECT_EQ(kernelTestLiveBlocks(), startBlocks);
  }
  hostUnloadModule(m);
  EXPECT_FALSE(test::classRegistered("VaroGlobalHotKeyClass"));
  EXPECT_EQ(kernelTestLiveBlocks(), startBlocks);
}

}  // namespace
