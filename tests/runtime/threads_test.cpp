// SPDX-License-Identifier: MIT
// Many threads through the real module at once: each applies its own I/O table, its
// forwarded calls must reach that table only, and threads exit (thread detach) while
// others are creating contexts.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "tests/support/fixtures.h"
#include "tests/support/stress.h"
#include "tests/support/windows_driver.h"

namespace {

std::atomic<int> strayCalls{0};

// A table whose files all hold a one-row CUT image of width user, so a probe proves
// whose table answered. The handle is the user value too.
int32_t CUTFILTER_CALL tRead(int32_t handle, void* buffer, uint32_t count, uint32_t user) {
  if (static_cast<uint32_t>(handle) != user) ++strayCalls;
  auto* b = static_cast<uint8_t*>(buffer);
  if (count == 6) {
    uint8_t header[6] = {static_cast<uint8_t>(user), static_cast<uint8_t>(user >> 8), 1, 0, 0, 0};
    std::copy(header, header + 6, b);
    return 6;
  }
  if (count == 2) {
    b[0] = 1;
    b[1] = 0;
    return 2;
  }
  return 0;
}
int32_t CUTFILTER_CALL tSeek(int32_t handle, int32_t offset, uint32_t origin, uint32_t user) {
  if (static_cast<uint32_t>(handle) != user) ++strayCalls;
  return origin == 0 ? offset : 8 + offset;
}
int32_t CUTFILTER_CALL tOpen(const char*, uint32_t, uint32_t, uint32_t) { return -1; }
int32_t CUTFILTER_CALL tWrite(int32_t, const void*, uint32_t, uint32_t) { return 0; }
int32_t CUTFILTER_CALL tClose(int32_t, uint32_t) { return 0; }

void work(uint32_t id, int requests) {
  IoTable table{tOpen, tRead, tWrite, tSeek, tClose, id, id, id, id, id};
  ThreadContext settings = host::makeSettings(table);
  for (int i = 0; i < requests; ++i) {
    FileInfo info{};
    InfoRequest request{};
    request.handle = id;
    request.fileInfo = &info;
    // Every other request leaves the settings out and relies on the thread's table.
    request.settings = i % 2 == 0 ? &settings : nullptr;
    if (test::module().info(&request) != 1 || info.width != id) ++strayCalls;
  }
}

TEST(Threads, ContextsStayPerThreadWhileThreadsComeAndGo) {
  // Without the main thread's context, the last worker's exit is the last context.
  test::module().dllMain(nullptr, 3, nullptr);
  int32_t blocks = kernelTestLiveBlocks();
  constexpr int kThreads = 32;
  std::vector<std::thread> previous;
  // 100 rounds show a creation that gives up when its owner vanishes under it.
  for (test::StressRounds rounds(100, 200); rounds.next();) {
    const long round = rounds.done() - 1;
    std::vector<std::thread> current;
    for (int t = 0; t < kThreads; ++t) {
      uint32_t id = 1 + static_cast<uint32_t>(round * kThreads + t) % 60000;
      current.emplace_back(work, id, 3);
    }
    // The last round's threads exit while this round's create their contexts.
    for (auto& t : previous) t.join();
    previous = std::move(current);
  }
  for (auto& t : previous) t.join();
  EXPECT_EQ(strayCalls.load(), 0);
  EXPECT_EQ(kernelTestLiveBlocks(), blocks) << "every thread's context was released at its exit";
  EXPECT_FALSE(test::classRegistered("VaroGlobalHotKeyClass"));
}

// Threads that start and exit all the time, as a host's worker pools do. Each exit
// reaches the module's entry, whose release also drops the registry's empty owners:
// that is what a thread creating its first context races against.
class Churn {
 public:
  explicit Churn(int threads) {
    for (int i = 0; i < threads; ++i) {
      spawners_.emplace_back([this] {
        while (!stop_.load()) std::thread(test::threadStarts).join();
      });
    }
  }
  ~Churn() {
    stop_.store(true);
    for (auto& t : spawners_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spawners_;
};

// Gives the calling thread's context back, so that its next request creates one.
void dropContext() { test::module().dllMain(nullptr, 3, nullptr); }

// A creation that meets an owner vanishing under it is rare: 10,000 requests and 4,000
// saves show a creation that gives up instead of trying again, even on two cores.
TEST(Threads, ARequestWithSettingsNeverRunsOnAnotherTable) {
  // No context of the main thread keeps the owner alive: every creation starts from none.
  dropContext();
  strayCalls = 0;
  std::string realName = test::TempPath("churn.cut").path();
  int wrongInfos = 0, wrongSaves = 0;
  {
    Churn churn(4);
    constexpr uint32_t id = 1000;
    IoTable table{tOpen, tRead, tWrite, tSeek, tClose, id, id, id, id, id};
    ThreadContext settings = host::makeSettings(table);
    for (test::StressRounds rounds(10000, 200000); rounds.next();) {
      FileInfo info{};
      InfoRequest request{};
      request.handle = id;
      request.fileInfo = &info;
      request.settings = &settings;
      int32_t status = test::module().info(&request);
      if (status != 1 || info.width != id) ++wrongInfos;
      dropContext();
    }
    host::Image image;
    image.width = 3;
    image.height = 2;
    image.pixels = {1, 2, 3, 4, 5, 6};
    for (test::StressRounds rounds(4000, 100000); rounds.next();) {
      host::MemoryFiles files;
      int32_t saved = host::saveImage(test::module(), realName.c_str(), files.table(), image);
      if (saved != 1 || files.files.count(realName) == 0) ++wrongSaves;
      dropContext();
    }
  }
  EXPECT_EQ(wrongInfos, 0) << "fltInfo requests that did not run on their own table";
  EXPECT_EQ(wrongSaves, 0) << "fltSave requests that did not run on their own table";
  EXPECT_EQ(strayCalls.load(), 0);
  EXPECT_FALSE(test::fileExists(realName)) << "a save reached the real disk";
}

// A host's own thread-exit hook that runs after the module's exit notification: on
// Linux a thread key made after the module's, on Windows the program's TLS callback.
struct LateRequest {
  uint32_t id = 0;
  int32_t status = 0;
  uint32_t width = 0;
};

void requestLate(LateRequest* late) {
  IoTable table{tOpen,    tRead,    tWrite,   tSeek,    tClose,
                late->id, late->id, late->id, late->id, late->id};
  ThreadContext settings = host::makeSettings(table);
  FileInfo info{};
  InfoRequest request{};
  request.handle = late->id;
  request.fileInfo = &info;
  request.settings = &settings;
  late->status = test::module().info(&request);
  late->width = info.width;
}

#if defined(_WIN32)
DWORD lateSlot = TlsAlloc();

void NTAPI lateHook(void*, DWORD reason, void*) {
  if (reason != DLL_THREAD_DETACH || lateSlot == TLS_OUT_OF_INDEXES) return;
  if (auto* late = static_cast<LateRequest*>(TlsGetValue(lateSlot))) requestLate(late);
}
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK lateHookEntry =
    lateHook;

void requestAtThreadExit(LateRequest* late) { TlsSetValue(lateSlot, late); }
#else
void requestAtThreadExit(LateRequest* late) {
  // Made once the module's own key is: the module made the main thread's context.
  static pthread_key_t key;
  static bool made = (test::module(), pthread_key_create(&key, [](void* late) {
                                        requestLate(static_cast<LateRequest*>(late));
                                      }) == 0);
  ASSERT_TRUE(made);
  pthread_setspecific(key, late);
}
#endif

TEST(Threads, ARequestAfterTheThreadsExitNotificationLeavesNoContextBehind) {
  int32_t blocks = (test::module(), kernelTestLiveBlocks());
  constexpr int kThreads = 50;
  std::vector<LateRequest> late(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    late[t].id = 2000 + static_cast<uint32_t>(t);
    // One by one, so that the next threads get the identifiers of those that ended.
    // Every other thread's first request is the late one.
    std::thread([&late, t] {
      if (t % 2 == 0) work(late[t].id, 1);
      requestAtThreadExit(&late[t]);
    }).join();
  }
  for (const LateRequest& r : late) {
    EXPECT_EQ(r.status, 1) << "thread " << r.id;
    EXPECT_EQ(r.width, r.id) << "the late request ran on its own table";
  }
  EXPECT_EQ(kernelTestLiveBlocks(), blocks) << "contexts outlived their threads";
  // A new thread's first request without settings runs on the kernel's files, where
  // these handles are no files; on an ended thread's table it would find a CUT file.
  int inherited = 0;
  for (int t = 0; t < 4 * kThreads; ++t) {
    std::thread([&inherited, t] {
      FileInfo info{};
      InfoRequest request{};
      request.handle = 2000 + t % kThreads;
      request.fileInfo = &info;
      if (test::module().info(&request) == 1) ++inherited;
    }).join();
  }
  EXPECT_EQ(inherited, 0) << "new threads that ran on an ended thread's table";
  EXPECT_EQ(kernelTestLiveBlocks(), blocks);
}

}  // namespace
