// SPDX-License-Identifier: MIT
// The fault guard: faults inside a guarded call come back as a flag, the thread goes
// on, and faults outside reach the handler the process had. On Linux a C++ exception
// is no fault: it goes through to the caller's catch, and the guard still works after.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "tests/support/faults.h"

namespace {

// Passes small callbacks that fault, throw or return to the guarded and the unwinding call, and
// checks the result, the fault flag and how often cleanups ran. A caught fault gives the result 0
// and sets the flag; a normal return passes the callback's value on and clears it. What a C++
// exception does depends on the system, so the lists of faults and several tests exist in two
// forms. The tests of handlers outside a guard end their process and therefore run as death tests.
int32_t faultRead(void*) { return test::readLowAddress(); }
int32_t faultDivide(void*) { return test::divideByZero(); }
int32_t throwSomething(void*) { throw std::runtime_error("from a callback"); }
int32_t fine(void* arg) { return *static_cast<int32_t*>(arg); }
// 5 means that the inner guard took the fault, 6 that it reported none; a fault that got past it
// would end this function and give the outer caller 0.
int32_t nested(void*) {
  bool inner = false;
  platformGuardedCall(faultRead, nullptr, &inner);
  return inner ? 5 : 6;
}

#if defined(_WIN32)
// Windows raises a C++ exception as a structured exception, so the guard takes it like any other
// fault.
constexpr GuardedFn kFaults[] = {faultRead, faultDivide, throwSomething};
#else
constexpr GuardedFn kFaults[] = {faultRead, faultDivide};

int32_t cleanups = 0;
void countCleanup(void*) { ++cleanups; }
// Puts an unwinding call between the throw and the guard, so the exception has to cross both.
int32_t throwThroughUnwinding(void*) {
  return platformUnwindingCall(throwSomething, nullptr, countCleanup, nullptr);
}

TEST(Guard, ACppExceptionGoesThroughGuardedAndUnwindingCalls) {
  cleanups = 0;
  // Repeated because a guard frame left behind by one exception would only show in a later call.
  for (int round = 0; round < 3; ++round) {
    bool faulted = false;
    EXPECT_THROW(platformGuardedCall(throwSomething, nullptr, &faulted), std::runtime_error);
    EXPECT_THROW(platformGuardedCall(throwThroughUnwinding, nullptr, &faulted), std::runtime_error);
    // Each call's frame left with the exception: a fault now lands in a new guard.
    EXPECT_EQ(platformGuardedCall(faultRead, nullptr, &faulted), 0);
    EXPECT_TRUE(faulted);
  }
  EXPECT_EQ(cleanups, 0) << "an exception is no fault: the unwinding call's own frames give back";
}
#endif

TEST(Guard, FaultsComeBackRepeatedly) {
  // More than one round shows that catching a fault leaves the guard able to catch the next.
  for (int round = 0; round < 3; ++round) {
    for (GuardedFn fn : kFaults) {
      bool faulted = false;
      EXPECT_EQ(platformGuardedCall(fn, nullptr, &faulted), 0);
      EXPECT_TRUE(faulted);
    }
  }
  int32_t value = 42;
  // Starts as true, so the false expected below must have been written by the guard.
  bool faulted = true;
  EXPECT_EQ(platformGuardedCall(fine, &value, &faulted), 42);
  EXPECT_FALSE(faulted);
}

TEST(Guard, NestedCallsCatchAtTheInnermost) {
  bool faulted = true;
  EXPECT_EQ(platformGuardedCall(nested, nullptr, &faulted), 5);
  // The outer call saw a normal return, so its flag must be cleared although a fault happened
  // inside it.
  EXPECT_FALSE(faulted);
}

TEST(Guard, EachThreadHasItsOwnGuard) {
  std::thread other([] {
    bool faulted = false;
    platformGuardedCall(faultRead, nullptr, &faulted);
    EXPECT_TRUE(faulted);
  });
  // The other thread has used its guard and ended before this thread faults, so what it leaves
  // behind must not disturb the guard here.
  other.join();
  bool faulted = false;
  platformGuardedCall(faultDivide, nullptr, &faulted);
  EXPECT_TRUE(faulted);
}

#if defined(_WIN32)
int cleanups = 0;
void countCleanup(void*) { ++cleanups; }
int32_t unwindingFault(void*) {
  return platformUnwindingCall(faultRead, nullptr, countCleanup, nullptr);
}
// A fault here passes two unwinding calls on its way to the guard, so the cleanup must run twice.
int32_t twoUnwindingCallsFault(void*) {
  return platformUnwindingCall(unwindingFault, nullptr, countCleanup, nullptr);
}
// Runs a second fault while the first is still being unwound. It adds 1 if the inner guard caught
// it and 100 if not, so a total of 1 means one cleanup and one caught fault.
void cleanupWhoseGuardedCallFaults(void*) {
  bool faulted = false;
  platformGuardedCall(faultRead, nullptr, &faulted);
  cleanups += faulted ? 1 : 100;
}
int32_t faultWithAFaultingCleanup(void*) {
  return platformUnwindingCall(faultRead, nullptr, cleanupWhoseGuardedCallFaults, nullptr);
}
// The inner guard of nested takes the fault, so the unwinding call sees a plain return and must
// not run its cleanup.
int32_t guardedInsideUnwinding(void*) {
  return platformUnwindingCall(nested, nullptr, countCleanup, nullptr);
}

TEST(Guard, EveryCallLeavesTheHandlerChainAsItFoundIt) {
  int32_t value = 3;
  bool faulted = false;
  struct Case {
    const char* name;
    std::function<void()> call;
    int cleanups;
  };
  const Case cases[] = {
      {"a guarded call that returns", [&] { platformGuardedCall(fine, &value, &faulted); }, 0},
      {"a guarded call that faults", [&] { platformGuardedCall(faultRead, nullptr, &faulted); }, 0},
      {"a guarded call that throws",
       [&] { platformGuardedCall(throwSomething, nullptr, &faulted); }, 0},
      {"an unwinding call that returns",
       [&] { platformUnwindingCall(fine, &value, countCleanup, nullptr); }, 0},
      {"an unwinding call that throws",
       [&] {
         // No guard surrounds this call, so the exception arrives here. The cleanup is for faults
         // that unwind through the call and stays at 0 runs.
         try {
           platformUnwindingCall(throwSomething, nullptr, countCleanup, nullptr);
         } catch (const std::runtime_error&) {
         }
       },
       0},
      {"a fault through two unwinding calls",
       [&] { platformGuardedCall(twoUnwindingCallsFault, nullptr, &faulted); }, 2},
      {"a fault whose cleanup has a guarded call that faults",
       [&] { platformGuardedCall(faultWithAFaultingCleanup, nullptr, &faulted); }, 1},
      {"a fault that a guard inside an unwinding call takes",
       [&] { platformGuardedCall(guardedInsideUnwinding, nullptr, &faulted); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanups = 0;
    // The chain links handler records on the thread's stack. A record left linked after its call
    // returned would point into dead stack, and the next fault would follow it.
    void* before = test::handlerChainHead();
    c.call();
    EXPECT_EQ(test::handlerChainHead(), before);
    EXPECT_EQ(cleanups, c.cleanups);
  }
}
#else
void previousHandler(int) {
  static const char message[] = "previous handler ran\n";
  // A signal handler may use write and _exit, but not stdio or exit, which are not
  // async-signal-safe.
  ssize_t ignored = write(2, message, sizeof(message) - 1);
  (void)ignored;
  _exit(3);
}

// The threadsafe style starts the test program anew for the child, so no guard has installed its
// handlers yet. The order then matters: the previous handler must be in place before the first
// guarded call, and the fault comes after that call has returned. Exit code 3 proves which handler
// ran.
TEST(GuardDeathTest, FaultsOutsideAGuardReachThePreviousHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGSEGV, previousHandler);
        int32_t value = 1;
        bool faulted;
        platformGuardedCall(fine, &value, &faulted);  // installs the guard's handlers
        test::readLowAddress();
      },
      ::testing::ExitedWithCode(3), "previous handler ran");
}

TEST(GuardDeathTest, WithoutAPreviousHandlerAFaultStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Here the guard finds no handler of the process to pass the fault to. The empty pattern accepts
  // any output; what counts is that the child dies.
  EXPECT_DEATH(
      {
        int32_t value = 1;
        bool faulted;
        platformGuardedCall(fine, &value, &faulted);
        test::readLowAddress();
      },
      "");
}
#endif

}  // namespace
