// SPDX-License-Identifier: MIT
// Requests that end other ways than by their own return: a host close that faults, a
// host's C++ exception, a thread's end (pthread_exit, cancellation) and a host's jump
// out of a callback. Each gives back every file and block it held, once, and leaves
// the thread's settings as a return would have.

#include <gtest/gtest.h>

#include <map>

#if !defined(_WIN32)
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#endif

#include "tests/cut/load_support.h"
#include "tests/support/faults.h"

namespace {

using test::Bytes;
using test::cutFile;

// In-memory files behind a counting table; how the table's read and close behave is
// the test's to choose.
struct Files {
  host::MemoryFiles files;
  host::CountingIo io{files.table()};
  IoTable counted = io.table();
  ThreadContext settings;
  // A close that faults instead of closing, the first close only; every close call is
  // counted per handle.
  bool closeFaults = false;
  std::map<int32_t, int> closeCalls;
  // A read that blocks in a pipe (a cancellation point) until the thread is cancelled.
  int blockingPipe = -1;
  std::atomic<bool> reading{false};

  Files() : settings(host::makeSettings(host::tableOf(*this))) {
    files.files["img.cut"] = cutFile(2, 3, std::vector<Bytes>(3, Bytes{0x82, 1, 0}));
  }
  int32_t open(const char* name, uint32_t flags, uint32_t mode) {
    return counted.open(name, flags, mode, counted.openUser);
  }
  int32_t read(int32_t handle, void* buffer, uint32_t count) {
#if !defined(_WIN32)
    if (blockingPipe >= 0) {
      reading = true;
      char byte;
      ssize_t ignored = ::read(blockingPipe, &byte, 1);
      (void)ignored;
    }
#endif
    return counted.read(handle, buffer, count, counted.readUser);
  }
  int32_t write(int32_t handle, const void* buffer, uint32_t count) {
    return counted.write(handle, buffer, count, counted.writeUser);
  }
  int32_t seek(int32_t handle, int32_t offset, uint32_t origin) {
    return counted.seek(handle, offset, origin, counted.seekUser);
  }
  int32_t close(int32_t handle) {
    bool first = closeCalls.empty();
    ++closeCalls[handle];
    if (first && closeFaults) return test::readLowAddress();
    return counted.close(handle, counted.closeUser);
  }
  void expectBalanced(const char* which) const {
    EXPECT_EQ(io.opens - io.failedOpens, io.closes) << which;
    EXPECT_EQ(files.openCount(), 0) << which;
  }
};

// A request with settings, then one without: the second runs on the first's table,
// which it would not while an ended request still counted as running.
void expectTheThreadGoesOn() {
  Files last;
  test::LoadRun applying("img.cut", 2, &last.settings);
  ASSERT_EQ(applying.run(), 1);
  int reads = last.io.reads;
  test::LoadRun bare("img.cut", 2, nullptr);
  EXPECT_EQ(bare.run(), 1);
  EXPECT_EQ(last.io.reads - reads, 1 + 3 * 2)
      << "the request without settings ran on the last table";
  last.expectBalanced("the last table");
}

// A close that faults inside the load is a fault of the load: the load gives back
// everything else, and never calls that close again. The image is closed by the
// load's release at its end, the palette on the way.
TEST(EndedRequest, AHostCloseThatFaultsIsAFaultOfTheLoadAndIsNeverRetried) {
  for (bool palette : {false, true}) {
    SCOPED_TRACE(palette ? "the palette's close faults" : "the image's close faults");
    test::LeakGuard leaks;
    Files t;
    if (palette) {
      t.files.files["img.PAL"] =
          test::paletteFile(test::noise(256, 1), test::noise(256, 2), test::noise(256, 3));
    }
    t.closeFaults = true;
    test::LoadRun run("img.cut", 2, &t.settings);
    EXPECT_EQ(run.run(), CUT_ERROR_FILE_FORMAT);
    EXPECT_EQ(t.closeCalls.size(), static_cast<size_t>(t.io.opens - t.io.failedOpens));
    for (const auto& [handle, calls] : t.closeCalls) {
      EXPECT_EQ(calls, 1) << "handle " << handle;
    }
    EXPECT_EQ(t.files.openCount(), 1) << "only the file whose close faulted";
    expectTheThreadGoesOn();
  }
}

#if !defined(_WIN32)
// Where the host ends the request, and how.
enum class Where { kRowCallback, kSaveHook, kSaveHookInsideARowCallback };
enum class How { kThrow, kThreadExit };

struct Case {
  Where where;
  How how;
  const char* name;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// What the callbacks of one case use.
struct Ended {
  explicit Ended(const Case& which) : c(which) {}
  Case c;
  Files outer;
  Files inner;
  uint8_t row[2] = {1, 2};
  test::TestBitmap bitmap{2, 3};
  bool caughtInside = false;
};

Ended* runOf(uint32_t word) { return reinterpret_cast<Ended*>(static_cast<uintptr_t>(word)); }

[[noreturn]] void endHere(const Ended& run) {
  if (run.c.how == How::kThrow) throw std::runtime_error("the host's own");
  pthread_exit(nullptr);
}

int32_t CUTFILTER_CALL prepare(void*, uint32_t*, uint32_t, uint32_t*, uint32_t* rowPointer,
                               uint32_t, uint32_t param1, uint32_t, uint32_t*) {
  *rowPointer = test::wordOf(runOf(param1)->row);
  return 1;
}

int32_t CUTFILTER_CALL getRow(void*, uint32_t, uint32_t, uint32_t index, uint32_t, uint32_t,
                              uint32_t param1, uint32_t, uint32_t) {
  if (index == 1) endHere(*runOf(param1));
  return 1;
}

int32_t CUTFILTER_CALL finish(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return 1; }

int32_t save(Ended& run, Files& files) {
  SaveRequest request{};
  request.name = "out.cut";
  request.bitmap = &run.bitmap.desc;
  request.param1 = test::wordOf(&run);
  request.prepare = prepare;
  request.finish = finish;
  request.getRow = getRow;
  request.settings = &files.settings;
  return test::module().save(&request);
}

int32_t CUTFILTER_CALL onRow(uint32_t, void*, uint8_t*, uint32_t, uint32_t index, uint32_t,
                             uint32_t value) {
  Ended& run = *runOf(value);
  if (index != 1) return 1;
  if (run.c.where == Where::kRowCallback) endHere(run);
  if (run.c.how == How::kThrow) {
    try {
      save(run, run.inner);
    } catch (const std::runtime_error&) {
      run.caughtInside = true;
    }
  } else {
    save(run, run.inner);
  }
  return 1;
}

// Makes the case's requests; returns the outer request's result.
int32_t requests(Ended& run) {
  if (run.c.where == Where::kSaveHook) return save(run, run.outer);
  test::LoadRun load("img.cut", 2, &run.outer.settings);
  load.request.callback = onRow;
  load.request.callbackValue = test::wordOf(&run);
  return load.run();
}

void* requestsOnAThread(void* run) {
  requests(*static_cast<Ended*>(run));
  return run;  // not reached: the thread ends inside
}

class HostEnds : public ::testing::TestWithParam<Case> {
 protected:
  test::LeakGuard leaks;
};

TEST_P(HostEnds, TheRequestsGiveBackEverythingOnTheWay) {
  Ended run{GetParam()};
  bool caughtOutside = false;
  int32_t outerResult = 0;
  if (run.c.how == How::kThrow) {
    try {
      outerResult = requests(run);
    } catch (const std::runtime_error&) {
      caughtOutside = true;
    }
  } else {
    // The thread's context goes with it, so the leak guard sees the thread's own too.
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, requestsOnAThread, &run), 0);
    void* ended = nullptr;
    ASSERT_EQ(pthread_join(thread, &ended), 0);
    EXPECT_EQ(ended, nullptr) << "the thread ended inside the request";
  }
  if (run.c.how == How::kThrow && run.c.where == Where::kSaveHookInsideARowCallback) {
    EXPECT_TRUE(run.caughtInside) << "the host's catch around the inner save";
    EXPECT_EQ(outerResult, 1) << "the outer load went on";
  } else if (run.c.how == How::kThrow) {
    EXPECT_TRUE(caughtOutside) << "the host's catch around the request";
  }
  run.outer.expectBalanced("the outer request's table");
  run.inner.expectBalanced("the inner save's table");
  expectTheThreadGoesOn();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostEnds,
    ::testing::Values(Case{Where::kRowCallback, How::kThrow, "ThrowFromARowCallback"},
                      Case{Where::kSaveHook, How::kThrow, "ThrowFromAGetRowHook"},
                      Case{Where::kSaveHookInsideARowCallback, How::kThrow,
                           "ThrowFromANestedSaveCaughtInTheRowCallback"},
                      Case{Where::kRowCallback, How::kThreadExit, "ThreadExitInARowCallback"},
                      Case{Where::kSaveHook, How::kThreadExit, "ThreadExitInAGetRowHook"},
                      Case{Where::kSaveHookInsideARowCallback, How::kThreadExit,
                           "ThreadExitInANestedSave"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct Blocked {
  Files files;
  int pipe[2] = {-1, -1};
};

void* loadBlocked(void* arg) {
  auto* blocked = static_cast<Blocked*>(arg);
  test::LoadRun load("img.cut", 2, &blocked->files.settings);
  load.run();
  return arg;  // not reached: cancelled in the read
}

TEST(HostEndsThread, ACancelWhileTheHostsReadBlocksEndsTheLoadHoldingNothing) {
  test::LeakGuard leaks;
  Blocked blocked;
  ASSERT_EQ(::pipe(blocked.pipe), 0);
  blocked.files.blockingPipe = blocked.pipe[0];
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, loadBlocked, &blocked), 0);
  while (!blocked.files.reading) sched_yield();
  pthread_cancel(thread);
  void* ended = nullptr;
  ASSERT_EQ(pthread_join(thread, &ended), 0);
  EXPECT_EQ(ended, PTHREAD_CANCELED);
  ::close(blocked.pipe[0]);
  ::close(blocked.pipe[1]);
  blocked.files.expectBalanced("the cancelled load's table");
}

// A host that jumps out of a callback without unwinding (longjmp, or a fault handler's
// siglongjmp, the Linux form of __except) skips the request's own ending; the
// thread's next request ends it.
jmp_buf hostLanding;

int32_t CUTFILTER_CALL jumpOut(uint32_t, void*, uint8_t*, uint32_t, uint32_t index, uint32_t,
                               uint32_t) {
  if (index == 1) longjmp(hostLanding, 1);
  return 1;
}

// What a host does with its stack after the jump: the abandoned frames are gone.
__attribute__((noinline)) void scribbleOverTheStack() {
  volatile char junk[64 * 1024];
  for (size_t i = 0; i < sizeof(junk); ++i) junk[i] = static_cast<char>(0x5a);
}

// The thread's next request comes from where the host made the first: a request
// knows an ended one by its scope lying where its own lies now, or below.
__attribute__((noinline)) bool loadAndJumpOut(Files& files, Files* next = nullptr) {
  test::LoadRun load("img.cut", 2, &files.settings);
  auto recording = load.request.callback;
  load.request.callback = jumpOut;
  if (setjmp(hostLanding) != 0) {
    scribbleOverTheStack();
    if (next == nullptr) return true;
    load.request.settings = &next->settings;
    load.request.callback = recording;
    return load.run() == 1;
  }
  load.run();
  return false;
}

TEST(HostJumps, OutOfARowCallbackTheNextRequestEndsTheLoad) {
  test::LeakGuard leaks;
  Files jumped;
  Files next;
  ASSERT_TRUE(loadAndJumpOut(jumped, &next));
  jumped.expectBalanced("the table of the load jumped out of");
  next.expectBalanced("the next load's table");
  expectTheThreadGoesOn();
}

void hostTakesItsFault(int) {
  static const char message[] = "host handler ran\n";
  ssize_t ignored = write(2, message, sizeof(message) - 1);
  (void)ignored;
  _exit(3);
}

// The jump leaves the load's guard frame behind; a fault of the host's own afterwards
// must still reach the host's handler, not land in the frame.
TEST(HostJumpsDeathTest, AHostsFaultAfterAJumpOutOfALoadReachesTheHost) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);  // a fault that lands in the dead frame loops instead of ending
        signal(SIGSEGV, hostTakesItsFault);
        Files jumped;
        loadAndJumpOut(jumped);  // the load installs the guard over the host's handler
        test::readLowAddress();
      },
      ::testing::ExitedWithCode(3), "host handler ran");
}

sigjmp_buf hostExcept;
volatile sig_atomic_t hostFaults = 0;

void hostJumpsOut(int) {
  hostFaults = hostFaults + 1;
  siglongjmp(hostExcept, 1);
}

int32_t CUTFILTER_CALL faultingGetRow(void*, uint32_t, uint32_t, uint32_t index, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t) {
  return index == 1 ? test::readLowAddress() : 1;
}

int32_t CUTFILTER_CALL onePointerRow(void*, uint32_t*, uint32_t, uint32_t*, uint32_t* rowPointer,
                                     uint32_t, uint32_t param1, uint32_t, uint32_t*) {
  *rowPointer = param1;
  return 1;
}

// A save outside any load has no guard of the module's: a fault of its hook is the
// host's, which jumps out of it. The thread's next request ends the save.
int32_t CUTFILTER_CALL fineGetRow(void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                  uint32_t, uint32_t) {
  return 1;
}

// Returns whether the host took the fault, the first the host saw, with the save's
// file still open; then saves again from the same place, as the thread's next
// request, on next's table.
__attribute__((noinline)) bool saveUnderTheHostsExcept(Files& files, Files& next) {
  static uint8_t row[2] = {1, 2};
  test::TestBitmap bitmap(2, 3);
  SaveRequest request{};
  request.name = "out.cut";
  request.bitmap = &bitmap.desc;
  request.param1 = test::wordOf(row);
  request.prepare = onePointerRow;
  request.finish = finish;
  request.getRow = faultingGetRow;
  request.settings = &files.settings;
  if (sigsetjmp(hostExcept, 1) != 0) {
    if (hostFaults != 1 || files.files.openCount() != 1) return false;
    request.getRow = fineGetRow;
    request.settings = &next.settings;
    return test::module().save(&request) == 1;
  }
  test::module().save(&request);
  return false;
}

TEST(HostJumpsDeathTest, AFaultInASaveOutsideAnyLoadIsTheHostsAndTheNextRequestEndsTheSave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);
        struct sigaction host {};
        host.sa_handler = hostJumpsOut;
        sigemptyset(&host.sa_mask);
        sigaction(SIGSEGV, &host, nullptr);
        Files first;
        test::LoadRun install("img.cut", 2, &first.settings);  // the guard, over the host's
        install.run();
        Files saved;
        Files next;
        bool hostTookItAndNextSaved = saveUnderTheHostsExcept(saved, next);
        auto balanced = [](const Files& f) {
          return f.io.opens - f.io.failedOpens == f.io.closes && f.files.openCount() == 0;
        };
        _exit(hostTookItAndNextSaved && balanced(saved) && balanced(next) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
