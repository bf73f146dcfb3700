// SPDX-License-Identifier: MIT
// Requests made from inside a load's row callback, each on a table of its own, that
// fault: every request gives back what it held, newest first, and the thread ends up
// on the table of the last request that brought settings.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <setjmp.h>
#include <windows.h>
#endif

#include "tests/cut/load_support.h"
#include "tests/support/faults.h"

namespace {

using test::Bytes;
using test::cutFile;

// One table of the test: in-memory files behind a counting wrapper, optionally behind
// a read that faults.
struct Table {
  host::MemoryFiles files;
  host::CountingIo io{files.table()};
  test::FaultingReads faulting;
  ThreadContext settings;
  Table() : Table(0) {}
  explicit Table(int faultAtRead)
      : faulting(io.table(), faultAtRead),
        settings(host::makeSettings(faultAtRead != 0 ? faulting.table() : io.table())) {
    files.files["img.cut"] = cutFile(1, 3, std::vector<Bytes>(3, Bytes{0x81, 4, 0}));
  }
  void expectBalanced(const char* which) const {
    EXPECT_EQ(io.opens - io.failedOpens, io.closes) << which;
    EXPECT_EQ(files.openCount(), 0) << which;
  }
};

// A request with settings, then one without: the second runs on the first's table,
// which it would not while an ended request still counted as the thread's.
void expectTheThreadGoesOn() {
  Table last;
  test::LoadRun applying("img.cut", 1, &last.settings);
  ASSERT_EQ(applying.run(), 1);
  int reads = last.io.reads;
  test::LoadRun bare("img.cut", 1, nullptr);
  EXPECT_EQ(bare.run(), 1);
  EXPECT_EQ(last.io.reads - reads, 1 + 3 * 2) << "the null request ran on the last table";
  last.expectBalanced("last table");
}

enum class Inner {
  kInfoReadFaults,      // fltInfo, whose read faults
  kSaveHookFaults,      // fltSave, whose get-row hook faults
  kLoadCallbackFaults,  // fltLoad, whose row callback faults: its own guard takes it
  kSaveThenInfoFaults,  // fltSave, whose get-row hook makes an fltInfo whose read faults
};

// What the inner requests use. A fault jumps over the frames of the callback and
// the hooks, so nothing they would have to destroy lives there.
struct Nest {
  explicit Nest(Inner kind) : inner(kind) {}
  Inner inner;
  Table second{1};  // fltInfo's table one level deep; its first read faults
  Table plain;      // the table of the inner save or load
  Table third{1};   // fltInfo's table two levels deep; its first read faults
  int32_t hostHandle = -1;
  int32_t innerResult = 0;
  uint8_t row[2] = {1, 2};
  test::TestBitmap bitmap{2, 3};
  FileInfo info{};
  InfoRequest infoRequest{};
  SaveRequest saveRequest{};
};

Nest* nestOf(uint32_t word) { return reinterpret_cast<Nest*>(static_cast<uintptr_t>(word)); }

int32_t infoOn(Table& table, Nest* nest) {
  InfoRequest& request = nest->infoRequest;
  request.handle = nest->hostHandle;
  request.fileInfo = &nest->info;
  request.settings = &table.settings;
  return test::module().info(&request);
}

int32_t CUTFILTER_CALL prepare(void*, uint32_t*, uint32_t, uint32_t*, uint32_t* rowPointer,
                               uint32_t, uint32_t param1, uint32_t, uint32_t*) {
  *rowPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(nestOf(param1)->row));
  return 1;
}

int32_t CUTFILTER_CALL getRow(void*, uint32_t, uint32_t, uint32_t index, uint32_t, uint32_t,
                              uint32_t param1, uint32_t, uint32_t) {
  Nest* nest = nestOf(param1);
  if (nest->inner == Inner::kSaveHookFaults && index == 1) return test::readLowAddress();
  if (nest->inner == Inner::kSaveThenInfoFaults && index == 1) infoOn(nest->third, nest);
  return 1;
}

int32_t CUTFILTER_CALL finish(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return 1; }

int32_t saveOn(Table& table, Nest* nest, CutGetRowHook hook = getRow) {
  SaveRequest& request = nest->saveRequest;
  request.name = "out.cut";
  request.bitmap = &nest->bitmap.desc;
  request.param1 = test::wordOf(nest);
  request.prepare = prepare;
  request.finish = finish;
  request.getRow = hook;
  request.settings = &table.settings;
  return test::module().save(&request);
}

int32_t CUTFILTER_CALL faultAtOnce(uint32_t, void*, uint8_t*, uint32_t, uint32_t, uint32_t,
                                   uint32_t) {
  return test::readLowAddress();
}

int32_t CUTFILTER_CALL requestFromRow(uint32_t, void*, uint8_t*, uint32_t, uint32_t index, uint32_t,
                                      uint32_t value) {
  Nest* nest = nestOf(value);
  if (index != 1) return 1;
  switch (nest->inner) {
    case Inner::kInfoReadFaults:
      nest->innerResult = infoOn(nest->second, nest);
      break;
    case Inner::kSaveHookFaults:
      nest->innerResult = saveOn(nest->plain, nest);
      break;
    case Inner::kLoadCallbackFaults: {
      test::LoadRun inner("img.cut", 1, &nest->plain.settings);
      inner.request.callback = faultAtOnce;
      nest->innerResult = inner.run();
      break;
    }
    case Inner::kSaveThenInfoFaults:
      nest->innerResult = saveOn(nest->plain, nest);
      break;
  }
  return 1;
}

struct Case {
  Inner inner;
  int32_t outerResult;
  int32_t innerResult;  // 0: the inner request never returned
  const char* name;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NestedFault : public ::testing::TestWithParam<Case> {
 protected:
  test::LeakGuard leaks;
};

TEST_P(NestedFault, EveryRequestGivesBackItsOwnAndTheThreadKeepsTheLastTable) {
  const Case& c = GetParam();
  Table outer;
  for (bool outerSettings : {true, false}) {
    SCOPED_TRACE(outerSettings ? "outer load with settings" : "outer load with null settings");
    Nest nest(c.inner);
    // The host's own handle for fltInfo, opened before the load and closed after it.
    Table& infoTable = c.inner == Inner::kInfoReadFaults ? nest.second : nest.third;
    IoTable hostFiles = infoTable.io.table();
    nest.hostHandle = hostFiles.open("img.cut", 0, 0x100, hostFiles.openUser);
    if (!outerSettings) {
      test::LoadRun apply("img.cut", 1, &outer.settings);  // the thread's table is now outer's
      ASSERT_EQ(apply.run(), 1);
    }
    int outerReads = outer.io.reads;
    test::LoadRun run("img.cut", 1, outerSettings ? &outer.settings : nullptr);
    run.request.callback = requestFromRow;
    run.request.callbackValue = test::wordOf(&nest);
    EXPECT_EQ(run.run(), c.outerResult);
    EXPECT_EQ(nest.innerResult, c.innerResult);
    if (c.outerResult == 1) {
      EXPECT_EQ(outer.io.reads - outerReads, 1 + 3 * 2) << "the outer load read only its own table";
    }
    outer.expectBalanced("outer table");
    nest.plain.expectBalanced("inner table");
    hostFiles.close(nest.hostHandle, hostFiles.closeUser);
    nest.second.expectBalanced("inner fltInfo's table");
    nest.third.expectBalanced("innermost fltInfo's table");

    expectTheThreadGoesOn();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inner, NestedFault,
    ::testing::Values(Case{Inner::kInfoReadFaults, -9, 0, "InfoReadFaults"},
                      Case{Inner::kSaveHookFaults, -9, 0, "SaveHookFaults"},
                      Case{Inner::kLoadCallbackFaults, 1, -9, "LoadCallbackFaults"},
                      Case{Inner::kSaveThenInfoFaults, -9, 0, "SaveThenInfoFaults"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A close that needs a deep stack (16 KiB and a formatted line), as a host's logging
// close may.
class DeepClose {
 public:
  explicit DeepClose(const IoTable& inner) : inner_(inner) {}
  IoTable table() { return host::tableOf(*this); }

  int32_t open(const char* name, uint32_t flags, uint32_t mode) {
    return inner_.open(name, flags, mode, inner_.openUser);
  }
  int32_t read(int32_t handle, void* buffer, uint32_t count) {
    return inner_.read(handle, buffer, count, inner_.readUser);
  }
  int32_t write(int32_t handle, const void* buffer, uint32_t count) {
    return inner_.write(handle, buffer, count, inner_.writeUser);
  }
  int32_t seek(int32_t handle, int32_t offset, uint32_t origin) {
    return inner_.seek(handle, offset, origin, inner_.seekUser);
  }
  __attribute__((noinline)) int32_t close(int32_t handle) {
    char line[16 * 1024];
    volatile char* touched = line;
    for (size_t i = sizeof(line); i > 0; i -= 256) touched[i - 1] = 0;
    std::snprintf(line, sizeof(line), "closing handle %d", static_cast<int>(handle));
    return inner_.close(handle, inner_.closeUser);
  }

 private:
  IoTable inner_;
};

// Two saves nested in a load's row callback, the inner save's get-row hook running
// out of stack: the outer load's guard takes the overflow, and each save closes its
// file through a close that needs a deep stack.
struct Overflow {
  struct Save {
    host::MemoryFiles files;
    host::CountingIo io{files.table()};
    DeepClose deep{io.table()};
    ThreadContext settings = host::makeSettings(deep.table());
    SaveRequest request{};
  };
  Save saves[2];
  uint8_t row[2] = {1, 2};
  test::TestBitmap bitmap{2, 3};
};

int32_t CUTFILTER_CALL overflowPrepare(void*, uint32_t*, uint32_t, uint32_t*, uint32_t* rowPointer,
                                       uint32_t, uint32_t param1, uint32_t, uint32_t*) {
  *rowPointer = test::wordOf(reinterpret_cast<Overflow*>(static_cast<uintptr_t>(param1))->row);
  return 1;
}

int32_t saveAtLevel(Overflow* overflow, uint32_t level);

int32_t CUTFILTER_CALL overflowGetRow(void*, uint32_t, uint32_t, uint32_t index, uint32_t, uint32_t,
                                      uint32_t param1, uint32_t level, uint32_t) {
  auto* overflow = reinterpret_cast<Overflow*>(static_cast<uintptr_t>(param1));
  if (index != 1) return 1;
  if (level == 0) return saveAtLevel(overflow, 1);
  return test::exhaustStack(0);
}

int32_t saveAtLevel(Overflow* overflow, uint32_t level) {
  SaveRequest& request = overflow->saves[level].request;
  request.name = "out.cut";
  request.bitmap = &overflow->bitmap.desc;
  request.param1 = test::wordOf(overflow);
  request.param2 = level;
  request.prepare = overflowPrepare;
  request.finish = finish;
  request.getRow = overflowGetRow;
  request.settings = &overflow->saves[level].settings;
  return test::module().save(&request);
}

int32_t CUTFILTER_CALL saveFromRow(uint32_t, void*, uint8_t*, uint32_t, uint32_t index, uint32_t,
                                   uint32_t value) {
  if (index == 1) saveAtLevel(reinterpret_cast<Overflow*>(static_cast<uintptr_t>(value)), 0);
  return 1;
}

TEST(NestedOverflow, TheSavesGiveBackTheirFilesOnAStackWithRoomAndTheThreadGoesOn) {
  test::LeakGuard leaks;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Table outer;
    Overflow overflow;
#if defined(_WIN32)
    void* chain = test::handlerChainHead();
#endif
    test::LoadRun run("img.cut", 1, &outer.settings);
    run.request.callback = saveFromRow;
    run.request.callbackValue = test::wordOf(&overflow);
    EXPECT_EQ(run.run(), CUT_ERROR_FILE_FORMAT);
#if defined(_WIN32)
    EXPECT_EQ(test::handlerChainHead(), chain);
#endif
    outer.expectBalanced("outer table");
    for (const Overflow::Save& save : overflow.saves) {
      EXPECT_EQ(save.io.opens, 1);
      EXPECT_EQ(save.io.closes, 1);
      EXPECT_EQ(save.files.openCount(), 0);
    }
    // A thread that ended inside the unwind, or left the loader's lock held, shows here.
    bool ran = false;
    std::thread([&] { ran = true; }).join();
    EXPECT_TRUE(ran);
  }
}

#if defined(_WIN32)
// A host's own frame handler around fltSave that takes the fault of a get-row hook and
// unwinds to itself, as __except or an MSVC catch does: the save gives back its file
// and buffer on the way.
struct HostFrame {
  EXCEPTION_REGISTRATION_RECORD registration;
  jmp_buf jump;
};

EXCEPTION_DISPOSITION __cdecl hostTakes(EXCEPTION_RECORD* exception, void* frame, CONTEXT*, void*) {
  if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
    return ExceptionContinueSearch;
  }
  auto* host = static_cast<HostFrame*>(frame);
  RtlUnwind(frame, nullptr, exception, nullptr);
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(host->registration.Next) : "memory");
  longjmp(host->jump, 1);
}

__attribute__((noinline)) int32_t saveUnderTheHostsHandler(Table& table, Nest* nest) {
  HostFrame frame;
  if (setjmp(frame.jump) != 0) return -100;  // the host took the fault
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(frame.registration.Next));
  frame.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(hostTakes);
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(&frame.registration) : "memory");
  int32_t result = saveOn(table, nest);
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(frame.registration.Next) : "memory");
  return result;
}

TEST(HostHandler, ASaveTheHostUnwindsGivesBackItsFileAndBuffer) {
  test::LeakGuard leaks;
  Nest nest(Inner::kSaveHookFaults);
  EXPECT_EQ(saveUnderTheHostsHandler(nest.plain, &nest), -100);
  nest.plain.expectBalanced("the save's table");
  Table last;
  test::LoadRun after("img.cut", 1, &last.settings);
  EXPECT_EQ(after.run(), 1) << "the thread goes on";
}

// A host's frame handler inside a row callback that lets its own exception go on:
// the save it is around sees that exception searched for, never unwound, and goes on
// with everything it holds.
constexpr DWORD kHostsOwnCode = 0xE0484F53;

EXCEPTION_DISPOSITION __cdecl hostGoesOn(EXCEPTION_RECORD* exception, void*, CONTEXT*, void*) {
  if (exception->ExceptionCode == kHostsOwnCode &&
      !(exception->ExceptionFlags & EXCEPTION_UNWINDING))
    return ExceptionContinueExecution;
  return ExceptionContinueSearch;
}

int32_t CUTFILTER_CALL raisingGetRow(void*, uint32_t, uint32_t, uint32_t index, uint32_t, uint32_t,
                                     uint32_t, uint32_t, uint32_t) {
  if (index == 1) RaiseException(kHostsOwnCode, 0, 0, nullptr);
  return 1;
}

int32_t CUTFILTER_CALL saveUnderAHandlerThatGoesOn(uint32_t, void*, uint8_t*, uint32_t,
                                                   uint32_t index, uint32_t, uint32_t value) {
  if (index != 1) return 1;
  Nest* nest = nestOf(value);
  EXCEPTION_REGISTRATION_RECORD frame;
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(frame.Next));
  frame.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(hostGoesOn);
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(&frame) : "memory");
  nest->innerResult = saveOn(nest->plain, nest, raisingGetRow);
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(frame.Next) : "memory");
  return 1;
}

TEST(HostHandler, AnExceptionTheHostLetsGoOnReleasesNothingEarly) {
  test::LeakGuard leaks;
  Table outer;
  Nest nest(Inner::kSaveHookFaults);
  test::LoadRun run("img.cut", 1, &outer.settings);
  run.request.callback = saveUnderAHandlerThatGoesOn;
  run.request.callbackValue = test::wordOf(&nest);
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(nest.innerResult, 1) << "the save went on to its end";
  EXPECT_FALSE(nest.plain.files.files["out.cut"].empty());
  nest.plain.expectBalanced("the save's table");
  outer.expectBalanced("outer table");
}
// A host's vectored handler that resumes in the host's own frame by a jump that skips
// the unwind (here the C runtime's longjmp, told that the chain is already where it
// belongs): the head of the chain is left on the save's record in frames that are
// gone, and the thread's next request drops it.
struct SkippingJump {
  DWORD thread = 0;
  jmp_buf jump;
};
SkippingJump skipping;

LONG CALLBACK jumpOverTheUnwind(EXCEPTION_POINTERS* pointers) {
  if (GetCurrentThreadId() != skipping.thread ||
      pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  auto head = static_cast<unsigned long>(test::wordOf(test::handlerChainHead()));
  std::memcpy(reinterpret_cast<char*>(skipping.jump) + offsetof(_JUMP_BUFFER, Registration), &head,
              sizeof(head));
  longjmp(skipping.jump, 1);
}

// The save below frames that the host then leaves, as a host's deeper code would.
__attribute__((noinline)) int saveInDeeperFrames(Nest* nest) {
  volatile char frames[4096];
  frames[0] = 0;
  saveOn(nest->plain, nest);
  return frames[0];
}

TEST(HostHandler, TheNextRequestDropsTheRecordsThatAJumpOverTheUnwindLeft) {
  // On a thread of its own: the skipped save never gives back what it holds.
  std::thread([] {
    void* before = test::handlerChainHead();
    Nest skipped(Inner::kSaveHookFaults);
    skipping.thread = GetCurrentThreadId();
    void* handler = AddVectoredExceptionHandler(1, jumpOverTheUnwind);
    if (setjmp(skipping.jump) == 0) saveInDeeperFrames(&skipped);
    RemoveVectoredExceptionHandler(handler);
    EXPECT_NE(test::handlerChainHead(), before) << "the jump left the save's record";
    Table next;
    test::LoadRun run("img.cut", 1, &next.settings);
    EXPECT_EQ(run.run(), 1);
    EXPECT_EQ(test::handlerChainHead(), before);
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(before) : "memory");
  }).join();
}
// A host that leaves a row callback with the C runtime's longjmp, which under Wine
// unwinds the frames it passes: the load gives back its file and buffers on the way
// and no longer counts as a request of the thread.
jmp_buf leaving;

int32_t CUTFILTER_CALL leaveByLongjmp(uint32_t, void*, uint8_t*, uint32_t, uint32_t index, uint32_t,
                                      uint32_t) {
  if (index == 1) longjmp(leaving, 1);
  return 1;
}

TEST(HostHandler, ALoadTheHostLongjmpsOutOfGivesBackItsFileAndBuffers) {
  test::LeakGuard leaks;
  Table left;
  void* chain = test::handlerChainHead();
  test::LoadRun run("img.cut", 1, &left.settings);
  run.request.callback = leaveByLongjmp;
  if (setjmp(leaving) == 0) run.run();
  EXPECT_EQ(test::handlerChainHead(), chain);
  left.expectBalanced("the load's table");

  expectTheThreadGoesOn();
}
#endif
}  // namespace
