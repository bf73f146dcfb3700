// Unloading the module runs the process-detach path: every context is destroyed, its
// blocks are given back and the hot-key window class goes. This program loads the
// module itself, so that the unload really drops the last reference.

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/fixtures.h"
#include "tests/support/windows_driver.h"

namespace {

int32_t probeNothing(const FilterModule& m) {
  host::Record settings = host::makeSettings(host::kernelFiles());
  host::Record info(host::kFileInfoSize);
  host::Record request(host::kInfoRequestSize);
  request.setPointer(host::kInfoFileInfo, info.data());
  request.setPointer(host::kInfoSettings, settings.data());
  return m.info(request.data());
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
}

}  // namespace
