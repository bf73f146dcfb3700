// SPDX-License-Identifier: MIT
// Thread contexts: what a new one holds, what applying settings copies, and how
// creation fails.

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "abi/bytes.h"
#include "platform/platform.h"
#if !defined(_WIN32)
#include "platform/posix/control.h"
#endif
#include "runtime/io.h"
#include "tests/runtime/runtime_support.h"
#include "tests/support/windows_driver.h"
#include "toolkit/host/io_tables.h"

namespace {

using Context = test::FreshRuntime;

// Creates, fills and releases the contexts that hold a thread's I/O table and settings, and reads
// them back as 32-bit words at byte offsets. A context comes into being on first use, through
// ctxCurrent or when settings are applied. The first one alive also brings an owner, a kernel
// startup and the hot-key window class, which go when the last is released. Other tests make
// allocations fail step by step, force a race between a release and a creation, and check how file
// calls are forwarded through the table.
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
const uint8_t* bytesOf(const ThreadContext& settings) {
  return reinterpret_cast<const uint8_t*>(&settings);
}

TEST_F(Context, ANewContextHoldsTheDefaults) {
  // Set before the context exists, because creation copies the kernel's value for the thread to
  // offset 0x184.
  kernelSetThreadValue(0x5151);
  uint8_t* context = ctxCurrent();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(ctxLiveCount(), 1);
  EXPECT_EQ(load32(context, 0x00), 0u);
  const void* ops[] = {
      reinterpret_cast<const void*>(kernelFileOpen), reinterpret_cast<const void*>(kernelFileRead),
      reinterpret_cast<const void*>(kernelFileWrite), reinterpret_cast<const void*>(kernelFileSeek),
      reinterpret_cast<const void*>(kernelFileClose)};
  // The five operations fill 0x04 to 0x14 and their user values 0x18 to 0x28, in the same order.
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(load32(context, 0x04 + 4 * i), word(ops[i])) << "operation " << i;
    EXPECT_EQ(load32(context, 0x18 + 4 * i), 0u) << "user value " << i;
  }
  for (uint32_t i = 0; i < layout::ThreadContext::kSettingsCount; ++i) {
    EXPECT_EQ(static_cast<int32_t>(load32(context, 0x2c + 4 * i)), kContextDefaultSettings[i])
        << "word " << i;
  }
  char expected[260];
  platformTempPath(expected, sizeof(expected));
  EXPECT_STREQ(reinterpret_cast<const char*>(context + 0x50), expected);
  // The temporary path takes 260 bytes from 0x50, so it ends at 0x154; everything from there to
  // the kernel value must start as zero.
  for (uint32_t at = 0x154; at < 0x184; ++at) EXPECT_EQ(context[at], 0) << "offset " << at;
  EXPECT_EQ(load32(context, 0x184), 0x5151u);
  EXPECT_EQ(ctxCurrent(), context) << "one context per thread";
}

TEST_F(Context, NullSettingsCreateNothing) {
  int32_t blocks = kernelTestLiveBlocks();
  RequestSettings{nullptr};
  EXPECT_EQ(ctxLiveCount(), 0);
  EXPECT_EQ(kernelTestLiveBlocks(), blocks);
}

TEST_F(Context, ApplyingCopiesExactlyTheTableAndFourWords) {
  // 392 bytes, or 0x188, are a whole context: the kernel value at 0x184 is its last word. The two
  // fillers differ from the defaults, so a byte copied by mistake is seen.
  std::vector<uint8_t> first(392, 0xEE), second(392, 0x11);
  // Ten words of the I/O table and four settings words, 0x04 to 0x38. Each gets a value of its
  // own, such as 0x1004 at 0x04, so a word copied to the wrong place is noticed.
  for (uint32_t at = 0x04; at < 0x3c; at += 4) store32(second.data(), at, 0x1000 + at);
  store32(second.data(), 0x184, 0x7777);
  RequestSettings{first.data()};
  uint8_t* context = ctxCurrent();
  RequestSettings{second.data()};
  EXPECT_EQ(ctxCurrent(), context);
  EXPECT_EQ(ctxLiveCount(), 1);
  for (uint32_t at = 0x04; at < 0x3c; at += 4) EXPECT_EQ(load32(context, at), 0x1000 + at);
  EXPECT_EQ(load32(context, 0x00), 0u);
  // 0x3c is the first settings word that is not copied, and it keeps its default although both
  // callers' blocks held something else there.
  EXPECT_EQ(static_cast<int32_t>(load32(context, 0x3c)), 0x7FFFFFFF);
  EXPECT_EQ(static_cast<int32_t>(load32(context, 0x48)), -100);
  EXPECT_NE(context[0x50], 0x11) << "tempDir is the module's";
  EXPECT_EQ(load32(context, 0x164), 0u) << "hot-key fields are the module's";
  EXPECT_NE(load32(context, 0x184), 0x7777u) << "the caller's kernel value is not stored";
  EXPECT_EQ(kernelGetThreadValue(), 0x7777u) << "but handed to the kernel";
  // Restore a usable table before the context is destroyed.
  ThreadContext usable = host::makeSettings(host::kernelFiles());
  RequestSettings{bytesOf(usable)};
}

TEST_F(Context, ApplyingTheThreadsOwnContextCopiesNothing) {
  uint8_t* context = ctxCurrent();
  kernelSetThreadValue(1);
  // The context's value differs from the kernel's, so applying it would change the kernel's value
  // from 1 to 2.
  store32(context, 0x184, 2);
  RequestSettings{context};
  EXPECT_EQ(kernelGetThreadValue(), 1u) << "the kernel is not called";
}

// Startup is counted for the first context alive and not for a second beside it. After the last
// one is released, the next context has to go through the startup and the class registration
// again.
TEST_F(Context, TheLastContextTakesTheClassAndTheNextStartsAgain) {
  int32_t startups = kernelTestStartupCount();
  ASSERT_NE(ctxCurrent(), nullptr);
  EXPECT_EQ(kernelTestStartupCount(), startups + 1);
  EXPECT_TRUE(test::classRegistered("VaroGlobalHotKeyClass"));
  std::thread second([] {
    ctxCurrent();
    test::threadEnds();
  });
  second.join();
  EXPECT_EQ(kernelTestStartupCount(), startups + 1) << "a context was alive";
  // Releases this thread's context, the last one, since the second thread's ended with its thread.
  regRelease(false);
  EXPECT_EQ(ctxLiveCount(), 0);
  EXPECT_EQ(ctxOwner(), kNoOwner);
  EXPECT_FALSE(test::classRegistered("VaroGlobalHotKeyClass"));
  ASSERT_NE(ctxCurrent(), nullptr);
  EXPECT_EQ(kernelTestStartupCount(), startups + 2);
  EXPECT_TRUE(test::classRegistered("VaroGlobalHotKeyClass"));
  EXPECT_TRUE(regOwnerListed(ctxOwner())) << "a new context owner";
}

TEST_F(Context, AFailedAllocationAtEachStepLeavesNothingBehind) {
  // ctxCreate with no context alive allocates the owner, the context and the slot.
  for (int failing = 1; failing <= 3; ++failing) {
    // The count must return to this value: a failure at the second or third allocation has to free
    // what the earlier ones obtained, the owner included.
    int32_t blocks = kernelTestLiveBlocks();
    kernelTestFailAllocation(failing);
    EXPECT_EQ(ctxCreate(), 0) << "allocation " << failing;
    EXPECT_EQ(ctxLiveCount(), 0);
    EXPECT_EQ(ctxOwner(), kNoOwner);
    EXPECT_EQ(kernelTestLiveBlocks(), blocks);
    // Switched off before the next round, so that only the intended allocation fails.
    kernelTestFailAllocation(0);
  }
  // With another context alive, a failure leaves the owner and that context alone.
  std::thread holder;
  bool release = false;
  bool ready = false;
  holder = std::thread([&] {
    ctxCurrent();
    // The release store pairs with the acquire load below, so the main thread goes on only when
    // the holder's context is complete.
    __atomic_store_n(&ready, true, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&release, __ATOMIC_ACQUIRE)) std::this_thread::yield();
    test::threadEnds();
  });
  while (!__atomic_load_n(&ready, __ATOMIC_ACQUIRE)) std::this_thread::yield();
  uint32_t owner = ctxOwner();
  // The owner exists already, so only the context and the slot are allocated and there are two
  // steps to fail.
  for (int failing = 1; failing <= 2; ++failing) {
    kernelTestFailAllocation(failing);
    EXPECT_EQ(ctxCreate(), 0);
    kernelTestFailAllocation(0);
    EXPECT_EQ(ctxOwner(), owner);
    EXPECT_EQ(ctxLiveCount(), 1);
  }
  __atomic_store_n(&release, true, __ATOMIC_RELEASE);
  holder.join();
}

// Each of these calls tries again to create the context, so the failure is armed anew before it.
// Open and seek then report -1 and read reports 0 bytes.
TEST_F(Context, WithoutAContextForwardingCallsNothingAndFails) {
  kernelTestFailAllocation(1);
  EXPECT_EQ(ioOpen("x", 0, 0x100), -1);
  kernelTestFailAllocation(1);
  char byte;
  EXPECT_EQ(ioRead(1, &byte, 1), 0);
  kernelTestFailAllocation(1);
  EXPECT_EQ(ioSeek(1, 0, 0), -1);
  kernelTestFailAllocation(1);
  RequestSettings{bytesOf(host::makeSettings(host::kernelFiles()))};
  EXPECT_EQ(ctxLiveCount(), 0) << "the request goes on with nothing applied";
}

// A creation that finds its owner vanishing waits for the owner to change. Here the
// vanished owner's node comes back at the same address, as a new owner, before the
// waiter looks: only the owner generation tells the waiter that the owner changed.
struct OwnerComesBack {
  std::atomic<uint32_t> waiter{0};  // the identifier of the thread that waits
  // 1 lets the holder release its context, 2 lets it make a new one, and 3 lets it release that
  // one and end.
  std::atomic<int> step{0};         // how far the holder is to go
  std::atomic<uint32_t> owner{kNoOwner};
  // How often the waiter paused to wait for the owner to change; one round is right.
  std::atomic<int> waitRounds{0};
  // Whether the new owner really took the old address; otherwise the test would not have met the
  // case it is for.
  std::atomic<bool> sameAddress{false};
  // Needs no atomic, because only the waiting thread touches it.
  bool releaseAsked = false;  // the waiter's only
};
// The hook receives nothing but the place it was called from, so it reaches the shared state
// through this pointer.
OwnerComesBack* race = nullptr;

void waitUntil(const std::function<bool()>& done) {
  while (!done()) std::this_thread::yield();
}

// Runs inside context creation on whichever thread creates, and steers only the waiter; the
// holder's creations pass straight through.
void pauseTheWaiter(CtxPause where) {
  if (platformCurrentThreadId() != race->waiter.load()) return;
  if (where == CtxPause::kAttemptLocked) {
    // Only the first attempt asks for the release. Later attempts must run undisturbed so that the
    // creation can succeed.
    if (race->releaseAsked) return;
    race->releaseAsked = true;
    // The holder's release unlinks its owner now; its destructor waits for the lock
    // this attempt holds, so the attempt finds the owner vanished.
    race->step = 1;
    // The old owner is now off the list but still the current one, which is the half-ended state
    // the attempt has to meet.
    waitUntil([] { return !regOwnerListed(race->owner); });
    return;
  }
  if (++race->waitRounds == 1) {
    // The lock is free again, so the holder can finish ending the old owner. Only then is it told
    // to create the new one.
    waitUntil([] { return ctxOwner() == kNoOwner; });
    race->step = 2;  // the holder makes a new context, and with it a new owner
    waitUntil([] { return ctxOwner() != kNoOwner; });
    race->sameAddress = ctxOwner() == race->owner;
  } else {
    // Waiting on an owner that lives: end the wait by ending that owner.
    race->step = 3;
    waitUntil([] { return ctxOwner() == kNoOwner; });
  }
}

TEST_F(Context, AWaiterTellsANewOwnerAtTheVanishedOnesAddressFromIt) {
  OwnerComesBack state;
  race = &state;
  // Set before either thread starts and taken away after both have ended, so no thread meets the
  // hook with race already null.
  ctxTestPause = pauseTheWaiter;
  std::thread holder([] {
    ASSERT_NE(ctxCurrent(), nullptr);
    race->owner = ctxOwner();
    waitUntil([] { return race->step >= 1; });
    regRelease(false);
    waitUntil([] { return race->step >= 2; });
    ctxCurrent();
    waitUntil([] { return race->step >= 3; });
    regRelease(false);
    test::threadEnds();
  });
  waitUntil([] { return race->owner != kNoOwner; });
  std::thread waiter([] {
    // Stored before the creation, because the hook compares identifiers to recognise the waiter.
    race->waiter = platformCurrentThreadId();
    EXPECT_EQ(ctxCreate(), 1);
    test::threadEnds();
  });
  waiter.join();
  // On the expected path the waiter never gives this step, so the holder would wait forever
  // without it.
  race->step = 3;
  holder.join();
  ctxTestPause = nullptr;
  race = nullptr;
  EXPECT_TRUE(state.sameAddress) << "the new owner's node took the vanished one's address";
  EXPECT_EQ(state.waitRounds, 1) << "the waiter went on waiting for a new owner";
}

#if !defined(_WIN32)
// A thread that got the identifier of a thread that ended without its exit notification
// (here the main thread stands for it).
TEST_F(Context, AThreadWithAnEndedThreadsIdentifierGetsAContextOfItsOwn) {
  ASSERT_NE(ctxCurrent(), nullptr);
  uint32_t endedId = platformCurrentThreadId();
  std::thread([endedId] {
    // From here on this thread reports the main thread's identifier, so a lookup by identifier
    // alone would find the main thread's context.
    posixTakeThreadId(endedId);
    EXPECT_EQ(ctxFind(), nullptr) << "the ended thread's context is not this thread's";
    EXPECT_NE(ctxCurrent(), nullptr);
    EXPECT_EQ(ctxLiveCount(), 1) << "the ended thread's context was released";
  }).join();
  // The stale context was released when the new one was made, and the new one went with its
  // thread.
  EXPECT_EQ(ctxLiveCount(), 0);
}
#endif

// Collects the forwarded calls as text: a letter for the operation, then its arguments.
struct Forwarded {
  std::string ops;
  uint32_t users = 0;
};

int32_t CUTFILTER_CALL fOpen(const char*, uint32_t flags, uint32_t mode, uint32_t user) {
  // The user value is the address of the record plus 1 for open, 2 for read, and so on to 5 for
  // close. Each callback takes off its own number, so a user value given to the wrong operation
  // would not lead back to the record.
  auto* f = reinterpret_cast<Forwarded*>(static_cast<uintptr_t>(user - 1));
  f->ops += "o" + std::to_string(flags) + "," + std::to_string(mode);
  // The callbacks return different numbers, which shows that the forwarding hands each result back
  // unchanged.
  return 77;
}
int32_t CUTFILTER_CALL fRead(int32_t h, void*, uint32_t n, uint32_t user) {
  reinterpret_cast<Forwarded*>(static_cast<uintptr_t>(user - 2))->ops +=
      "r" + std::to_string(h) + "," + std::to_string(n);
  return 5;
}
int32_t CUTFILTER_CALL fWrite(int32_t h, const void*, uint32_t n, uint32_t user) {
  reinterpret_cast<Forwarded*>(static_cast<uintptr_t>(user - 3))->ops +=
      "w" + std::to_string(h) + "," + std::to_string(n);
  return 6;
}
int32_t CUTFILTER_CALL fSeek(int32_t h, int32_t offset, uint32_t origin, uint32_t user) {
  reinterpret_cast<Forwarded*>(static_cast<uintptr_t>(user - 4))->ops +=
      "s" + std::to_string(h) + "," + std::to_string(offset) + "," + std::to_string(origin);
  return 8;
}
int32_t CUTFILTER_CALL fClose(int32_t h, uint32_t user) {
  reinterpret_cast<Forwarded*>(static_cast<uintptr_t>(user - 5))->ops += "c" + std::to_string(h);
  return 9;
}

TEST_F(Context, ForwardingPassesArgumentsInOrderAndEachUserValueLast) {
  Forwarded f;
  uint32_t base = word(&f);
  IoTable table{fOpen,    fRead,    fWrite,   fSeek,    fClose,
                base + 1, base + 2, base + 3, base + 4, base + 5};
  ThreadContext settings = host::makeSettings(table);
  RequestSettings{bytesOf(settings)};
  char buffer[4];
  EXPECT_EQ(ioOpen("n", 0x102, 0x80), 77);
  EXPECT_EQ(ioRead(3, buffer, 4), 5);
  EXPECT_EQ(ioWrite(3, buffer, 2), 6);
  EXPECT_EQ(ioSeek(3, -4, 1), 8);
  EXPECT_EQ(ioClose(3), 9);
  // 0x102 and 0x80 appear as 258 and 128, and the negative offset keeps its sign.
  EXPECT_EQ(f.ops, "o258,128r3,4w3,2s3,-4,1c3");
  // The table in use still refers to the record on this stack, so it is replaced before the record
  // goes away.
  ThreadContext usable = host::makeSettings(host::kernelFiles());
  RequestSettings{bytesOf(usable)};
}

}  // namespace
