// SPDX-License-Identifier: MIT
// A request's settings record through the real module: a record that cannot be read
// holds nothing and stops no other request, and a nested request gives back every
// settings word it replaced, the kernel value included.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/cut/load_support.h"
#include "tests/support/faults.h"
#include "tests/support/guarded_bytes.h"

namespace {

using test::Bytes;
using test::cutFile;

// A settings record of which only the first size bytes can be read. Its table is a
// counting one, so that a request that went on through it would show.
struct ShortSettings {
  host::MemoryFiles files;
  host::CountingIo io{files.table()};
  test::GuardedBytes bytes;
  explicit ShortSettings(size_t size) : bytes(prefix(size)) {}
  std::vector<uint8_t> prefix(size_t size) {
    ThreadContext full = host::makeSettings(io.table());
    const auto* p = reinterpret_cast<const uint8_t*>(&full);
    return std::vector<uint8_t>(p, p + size);
  }
  ThreadContext* record() { return reinterpret_cast<ThreadContext*>(bytes.data()); }
};

// What the table's words and the kernel value need: a record cut inside the table,
// and one cut right in front of the kernel value.
constexpr size_t kCutSizes[] = {0x20, 0x184};

enum class Export { kInfo, kLoad, kSave };

int32_t CUTFILTER_CALL prepareNothing(void*, uint32_t*, uint32_t, uint32_t*, uint32_t*, uint32_t,
                                      uint32_t, uint32_t, uint32_t*) {
  return 1;
}

int32_t requestWith(Export which, ThreadContext* settings) {
  switch (which) {
    case Export::kInfo: {
      FileInfo info{};
      InfoRequest request{};
      request.handle = 1;
      request.fileInfo = &info;
      request.settings = settings;
      return test::module().info(&request);
    }
    case Export::kLoad:
      return test::LoadRun("img.cut", 1, settings).run();
    case Export::kSave: {
      test::TestBitmap bitmap(1, 1);
      SaveRequest request{};
      request.name = "out.cut";
      request.bitmap = &bitmap.desc;
      request.prepare = prepareNothing;
      request.settings = settings;
      return test::module().save(&request);
    }
  }
  return 0;
}

// A load on another thread, with a table of its own: it needs the context lock.
void expectAnotherThreadLoads() {
  std::thread([] {
    test::MemoryLoad other;
    other.files.files["img.cut"] = cutFile(1, 1, {Bytes{0x81, 4, 0}});
    EXPECT_EQ(other.load(1), 1) << "a request on another thread";
    other.expectBalanced();
  }).join();
}

TEST(UnreadableSettings, ARequestGetsTheFaultsStatusHoldsNothingAndStopsNoOne) {
  for (Export which : {Export::kInfo, Export::kLoad, Export::kSave}) {
    for (size_t size : kCutSizes) {
      SCOPED_TRACE(testing::Message()
                   << "export " << static_cast<int>(which) << ", record of " << size << " bytes");
      test::LeakGuard leaks;
      ShortSettings settings(size);
      EXPECT_EQ(requestWith(which, settings.record()), -9);
      EXPECT_TRUE(settings.io.calls.empty()) << "nothing went through the record's table";
      test::MemoryLoad next;
      next.files.files["img.cut"] = cutFile(1, 1, {Bytes{0x81, 4, 0}});
      EXPECT_EQ(next.load(1), 1) << "the next request on the same thread";
      expectAnotherThreadLoads();
    }
  }
}

struct Nested {
  ThreadContext* settings;
  int32_t result = 0;
};

int32_t CUTFILTER_CALL infoFromRow(uint32_t, void*, uint8_t*, uint32_t, uint32_t index, uint32_t,
                                   uint32_t value) {
  auto* nested = reinterpret_cast<Nested*>(static_cast<uintptr_t>(value));
  if (index == 1) {
    FileInfo info{};
    InfoRequest request{};
    request.handle = 1;
    request.fileInfo = &info;
    request.settings = nested->settings;
    nested->result = test::module().info(&request);
  }
  return 1;
}

TEST(UnreadableSettings, ANestedRequestsFaultLeavesTheOuterLoadToFinish) {
  for (size_t size : kCutSizes) {
    SCOPED_TRACE(testing::Message() << "record of " << size << " bytes");
    test::LeakGuard leaks;
    test::MemoryLoad outer;
    outer.files.files["img.cut"] = cutFile(1, 3, std::vector<Bytes>(3, Bytes{0x81, 4, 0}));
    ShortSettings settings(size);
    Nested nested{settings.record()};
    test::LoadRun run("img.cut", 1, &outer.settings);
    run.request.callback = infoFromRow;
    run.request.callbackValue = test::wordOf(&nested);
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(nested.result, -9);
    outer.expectBalanced();
    expectAnotherThreadLoads();
  }
}

// The inner request of a load, made from its row callback on a table of its own.
enum class Inner { kInfo, kLoad, kInfoReadFaults };

struct KernelValues {
  Inner inner;
  host::MemoryFiles files;
  host::CountingIo io{files.table()};
  test::FaultingReads faulting{io.table(), 1};
  ThreadContext settings;
  uint32_t seenAfterInner = 0;
  int32_t innerResult = 0;
  explicit KernelValues(Inner kind)
      : inner(kind),
        settings(
            host::makeSettings(kind == Inner::kInfoReadFaults ? faulting.table() : io.table())) {
    files.files["img.cut"] = cutFile(1, 2, std::vector<Bytes>(2, Bytes{0x81, 5, 0}));
    settings.kernelValue = 0x2222;
  }
};

int32_t CUTFILTER_CALL innerFromRow(uint32_t, void*, uint8_t*, uint32_t, uint32_t index, uint32_t,
                                    uint32_t value) {
  auto* k = reinterpret_cast<KernelValues*>(static_cast<uintptr_t>(value));
  if (index != 1) return 1;
  if (k->inner == Inner::kLoad) {
    k->innerResult = test::LoadRun("img.cut", 1, &k->settings).run();
  } else {
    IoTable table = k->io.table();
    FileInfo info{};
    InfoRequest request{};
    request.handle = table.open("img.cut", 0, 0x100, table.openUser);
    request.fileInfo = &info;
    request.settings = &k->settings;
    k->innerResult = test::module().info(&request);
    table.close(request.handle, table.closeUser);
  }
  k->seenAfterInner = kernelGetThreadValue();
  return 1;
}

TEST(NestedSettings, TheOuterLoadAndTheThreadKeepTheOuterKernelValue) {
  struct Case {
    Inner inner;
    int32_t innerResult, outerResult;
  };
  // A fault in the inner fltInfo's read ends the outer load in its guard.
  for (Case c :
       {Case{Inner::kInfo, 1, 1}, Case{Inner::kLoad, 1, 1}, Case{Inner::kInfoReadFaults, 0, -9}}) {
    SCOPED_TRACE(testing::Message() << "inner " << static_cast<int>(c.inner));
    test::LeakGuard leaks;
    test::MemoryLoad outer;
    outer.files.files["img.cut"] = cutFile(1, 3, std::vector<Bytes>(3, Bytes{0x81, 4, 0}));
    outer.settings.kernelValue = 0x1111;
    KernelValues k(c.inner);
    test::LoadRun run("img.cut", 1, &outer.settings);
    run.request.callback = innerFromRow;
    run.request.callbackValue = test::wordOf(&k);
    EXPECT_EQ(run.run(), c.outerResult);
    EXPECT_EQ(k.innerResult, c.innerResult);
    if (c.outerResult == 1) {
      EXPECT_EQ(k.seenAfterInner, 0x1111u) << "the outer load's value";
    }
    EXPECT_EQ(kernelGetThreadValue(), 0x1111u) << "the thread's value after the load";
    outer.expectBalanced();
  }
}

}  // namespace
