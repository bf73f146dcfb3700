// SPDX-License-Identifier: MIT
// The imaging kernel stand-in: its default file operations must behave as real files
// do, or every test through them proves nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "tests/support/cut_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/stress.h"

namespace {

using test::Bytes;

// Checks the imaging kernel's file, bitmap, memory and thread-value functions against results the
// tests work out themselves. KernelFile ties an open handle to a scope, so a test writes in one
// block, lets it close, and then reads the bytes back through a new handle or test::readFile. The
// order matters: what was written is compared after the close, when nothing can still be held in
// memory. The memory and thread tests read a counter first and compare against that start, so they
// do not depend on what earlier tests left behind.
struct KernelFile {
  int32_t handle;
  KernelFile(const std::string& path, uint32_t flags, uint32_t mode)
      : handle(kernelFileOpen(path.c_str(), flags, mode, 0)) {}
  ~KernelFile() {
    // A failed open leaves -1, and a test that closes by hand stores -1, so no handle is closed
    // twice.
    if (handle != -1) kernelFileClose(handle, 0);
  }
};

TEST(KernelFiles, OpenWords) {
  test::TempPath path("open.bin");
  // This has to come before the first write: it shows that the read flags do not create the file.
  EXPECT_EQ(kernelFileOpen(path.c_str(), CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, 0), -1)
      << "read-only open of a missing file";
  {
    KernelFile created(path.path(), CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE);
    ASSERT_GT(created.handle, 0);
    EXPECT_EQ(kernelFileWrite(created.handle, "0123456789", 10, 0), 10);
  }
  {
    // The same write flags on an existing file keep its 10 bytes and start at position 0, so three
    // bytes replace 0, 1 and 2 and the other seven stay.
    KernelFile again(path.path(), CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE);
    EXPECT_EQ(kernelFileWrite(again.handle, "abc", 3, 0), 3);
  }
  EXPECT_EQ(test::readFile(path.path()), (Bytes{'a', 'b', 'c', '3', '4', '5', '6', '7', '8', '9'}))
      << "no truncation";
  {
    KernelFile reading(path.path(), CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE);
    ASSERT_GT(reading.handle, 0);
    // Reads and writes return a count of bytes, so a refused write is 0 and not -1.
    EXPECT_EQ(kernelFileWrite(reading.handle, "zz", 2, 0), 0) << "read-only refuses writes";
    char buffer[16] = {};
    // 16 bytes are asked for and 10 are there: a short count is a success, and the next read gives
    // 0.
    EXPECT_EQ(kernelFileRead(reading.handle, buffer, 16, 0), 10);
    EXPECT_EQ(kernelFileRead(reading.handle, buffer, 16, 0), 0) << "end of file";
  }
  // Checked after the close, so the refused "zz" was not held back and written late either.
  EXPECT_EQ(test::readFile(path.path()).size(), 10u);
}

#if !defined(_WIN32)
TEST(KernelFiles, CreatedFilesAreReadableAndWritableAsAsked) {
  test::TempPath writable("w.bin"), readOnly("r.bin");
  { KernelFile f(writable.path(), CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE); }
  { KernelFile f(readOnly.path(), 0x102, 0x100); }
  // The word struct is needed because stat also names the function called below.
  struct stat w {
  }, r{};
  ASSERT_EQ(stat(writable.c_str(), &w), 0);
  ASSERT_EQ(stat(readOnly.c_str(), &r), 0);
  EXPECT_TRUE(w.st_mode & S_IRUSR);
  // The owner's bits alone are compared; those for group and others commonly depend on the
  // process's umask.
  EXPECT_TRUE(w.st_mode & S_IWUSR);
  EXPECT_TRUE(r.st_mode & S_IRUSR);
  EXPECT_FALSE(r.st_mode & S_IWUSR);
}
#endif

TEST(KernelFiles, BufferedOperationsGiveThePlainFilesBytes) {
  test::TempPath path("mixed.bin");
  // A fixed seed gives the same steps on every run, so the step number in a failure can be reached
  // again.
  std::mt19937 random(7);
  Bytes model;
  KernelFile file(path.path(), CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE);
  ASSERT_GT(file.handle, 0);
  int64_t position = 0;
  for (int step = 0; step < 4000; ++step) {
    // About one size in four goes up to 99999 and the rest stay below 64, so long and short calls
    // follow each other on one handle.
    uint32_t size = random() % 4 == 0 ? random() % 100000 : random() % 64;
    switch (random() % 4) {
      case 0: {  // write
        Bytes data = test::noise(size, static_cast<uint32_t>(step));
        ASSERT_EQ(kernelFileWrite(file.handle, data.data(), size, 0), static_cast<int32_t>(size));
        // A write after a seek past the end leaves a gap that reads as zeros. With 100 bytes in
        // the model, position 105 and size 10, the model grows to 115 and bytes 100 to 104 are 0.
        if (model.size() < position + size) model.resize(position + size, 0);
        std::copy(data.begin(), data.end(), model.begin() + position);
        position += size;
        break;
      }
      case 1: {  // read
        Bytes got(size);
        int32_t n = kernelFileRead(file.handle, got.data(), size, 0);
        // What is left from the position, never below 0. Of 100 bytes, a read of 64 at position 80
        // gives 20; at position 105 the difference is -5 and the read gives 0.
        int64_t expected = std::max<int64_t>(
            0, std::min<int64_t>(size, static_cast<int64_t>(model.size()) - position));
        ASSERT_EQ(n, expected) << "step " << step;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + position))
            << "step " << step;
        // The position moves by what was read, not by what was asked for.
        position += n;
        break;
      }
      case 2: {  // seek from the start
        // The target may lie up to 9 bytes past the end, and adding 10 keeps the divisor from
        // being 0 while the model is empty.
        int32_t target = static_cast<int32_t>(random() % (model.size() + 10));
        ASSERT_EQ(kernelFileSeek(file.handle, target, 0, 0), target);
        position = target;
        break;
      }
      default: {  // seek from here
        // From -100 to 99. The cast comes before the subtraction, which would wrap round in
        // unsigned arithmetic.
        int32_t delta = static_cast<int32_t>(random() % 200) - 100;
        // A seek to before the start would fail, so the step is cut to land on 0: at position 30,
        // -80 becomes -30.
        if (position + delta < 0) delta = static_cast<int32_t>(-position);
        ASSERT_EQ(kernelFileSeek(file.handle, delta, 1, 0), position + delta);
        position += delta;
      }
    }
  }
  // Closed by hand because the comparison needs all bytes in the file; the -1 then keeps the
  // destructor from closing it again.
  kernelFileClose(file.handle, 0);
  file.handle = -1;
  EXPECT_EQ(test::readFile(path.path()), model);
}

TEST(KernelFiles, SmallWritesCostFewSystemCalls) {
  test::TempPath path("small.bin");
  int32_t before = kernelTestSystemCalls();
  {
    KernelFile file(path.path(), CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE);
    for (int i = 0; i < 729; ++i) kernelFileWrite(file.handle, "x", 1, 0);
  }
  // Taken after the block has closed the file, so opening and closing count too: 729 one-byte
  // writes have to be gathered into a few calls to stay below 10.
  EXPECT_LT(kernelTestSystemCalls() - before, 10);
  EXPECT_EQ(test::readFile(path.path()).size(), 729u);
}

TEST(KernelFiles, BadHandlesAndSeeksFail) {
  char byte;
  // A failed read gives 0, the same as the end of a file, while a failed seek gives -1.
  EXPECT_EQ(kernelFileRead(0, &byte, 1, 0), 0);
  EXPECT_EQ(kernelFileRead(12345, &byte, 1, 0), 0);
  EXPECT_EQ(kernelFileSeek(-1, 0, 0, 0), -1);
  test::TempPath path("seek.bin");
  KernelFile file(path.path(), CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE);
  EXPECT_EQ(kernelFileSeek(file.handle, -1, 0, 0), -1);
  // The file is empty, so 5 lies past its end; that this works also shows that the failed seek
  // left the handle usable.
  EXPECT_EQ(kernelFileSeek(file.handle, 5, 0, 0), 5) << "past the end is allowed";
}

// A CUT runs past 4 GiB and is walked by seeks from the current position: past 2 GiB
// the position stays exact and the 32-bit result says only that the seek worked.
TEST(KernelFiles, PositionsPast2GiBStayExact) {
  test::TempPath path("large.bin");
  const Bytes marker{'f', 'a', 'r'};
  // A plain handle rather than KernelFile, because the result of the close is needed below.
  int32_t handle = kernelFileOpen(path.c_str(), CUT_OPEN_WRITE_FLAGS, CUT_OPEN_WRITE_MODE, 0);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(kernelFileSeek(handle, INT32_MAX, 0, 0), INT32_MAX);
  // Now at 4294967294. The true position no longer fits the result, which stays at INT32_MAX.
  EXPECT_EQ(kernelFileSeek(handle, INT32_MAX, 1, 0), INT32_MAX);
  EXPECT_EQ(kernelFileSeek(handle, 3, 1, 0), INT32_MAX);  // far: 2 * (2^31 - 1) + 3, past 4 GiB
  // Expected to report 3 even where the file system cannot hold such a file; the close decides
  // whether the test goes on.
  EXPECT_EQ(kernelFileWrite(handle, marker.data(), 3, 0), 3);
  // Written sparse, this costs a block of disk; a file system without files this large
  // fails the write.
  if (kernelFileClose(handle, 0) != 1) GTEST_SKIP() << "no file of 4 GiB on this file system";
  KernelFile file(path.path(), CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE);
  ASSERT_GT(file.handle, 0);
  EXPECT_EQ(kernelFileSeek(file.handle, INT32_MAX, 0, 0), INT32_MAX);
  EXPECT_EQ(kernelFileSeek(file.handle, INT32_MAX, 1, 0), INT32_MAX);
  EXPECT_EQ(kernelFileSeek(file.handle, 2, 1, 0), INT32_MAX);  // at far - 1
  // The filler tells a byte the read set to 0 from one it never touched.
  Bytes got(8, 0xEE);
  EXPECT_EQ(kernelFileRead(file.handle, got.data(), 8, 0), 4) << "the hole's last byte, then 3";
  EXPECT_EQ(got, (Bytes{0, 'f', 'a', 'r', 0xEE, 0xEE, 0xEE, 0xEE}));
  // And back below 2 GiB from there (far + 3), in two steps.
  EXPECT_EQ(kernelFileSeek(file.handle, -INT32_MAX, 1, 0), INT32_MAX);
  // The read ended at 4294967300. The first step back leads to 2147483653, still too large for the
  // result, and the second to 6, which is returned exactly.
  EXPECT_EQ(kernelFileSeek(file.handle, -INT32_MAX, 1, 0), 6);
}

TEST(KernelBitmaps, PalettesAreCopiedAndTheDefaultIsAGreyRamp) {
  test::TestBitmap bmp(2, 2);
  uint8_t colors[1024];
  for (int i = 0; i < 1024; ++i) colors[i] = static_cast<uint8_t>(i * 7);
  kernelSetColors(&bmp.desc, colors, 0);
  // Changed after the palette was set: had the kernel kept the pointer, entry 0 would read back as
  // 99.
  colors[0] = 99;
  uint8_t back[1024];
  kernelGetColors(&bmp.desc, 0, 256, back);
  EXPECT_EQ(back[0], 0);
  // 1023 * 7 is 7161, which cut to a byte is 249.
  EXPECT_EQ(back[1023], static_cast<uint8_t>(1023 * 7));
  kernelDefaultColors(&bmp.desc);
  kernelGetColors(&bmp.desc, 0, 256, back);
  // An entry takes four bytes, so entry 200 starts at byte 800; its first and third bytes hold the
  // grey level and its fourth is 0.
  EXPECT_EQ(back[4 * 200 + 0], 200);
  EXPECT_EQ(back[4 * 200 + 2], 200);
  EXPECT_EQ(back[4 * 200 + 3], 0);
}

TEST(KernelBitmaps, RowOrderFlipsTheStoredRows) {
  test::TestBitmap bmp(3, 3);
  bmp.pixels = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  // This changes the label and not the pixels, so asking for order 1 is a real change and reverses
  // the rows.
  bmp.desc.rowOrder = 2;
  kernelSetRowOrder(nullptr, &bmp.desc, bmp.desc.kind, 1);
  EXPECT_EQ(bmp.pixels, (Bytes{3, 3, 3, 2, 2, 2, 1, 1, 1}));
  EXPECT_EQ(bmp.desc.rowOrder, 1u);
}

TEST(KernelMemory, FailsTheChosenAllocationAndCountsBlocks) {
  int32_t live = kernelTestLiveBlocks();
  // Counted from here over both allocation functions: the second request fails, and the third
  // works again.
  kernelTestFailAllocation(2);
  void* first = kernelAlloc(10);
  void* second = kernelAllocZeroed(10, 1);
  void* third = kernelAlloc(10);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  // The failed request adds nothing to the count.
  EXPECT_EQ(kernelTestLiveBlocks(), live + 2);
  kernelFree(first);
  kernelFree(third);
  EXPECT_EQ(kernelTestLiveBlocks(), live);
}

TEST(KernelMemory, AZeroedBlockWhoseSizeDoesNotFit32BitsIsRefused) {
  int32_t live = kernelTestLiveBlocks();
  struct Case {
    uint32_t size, count;
  };
  // Cut to 32 bits, these would be blocks of 64 KiB, 0, 0 and 1 bytes.
  for (Case c : {Case{0x10000, 0x10001}, Case{0x80000000u, 2}, Case{2, 0x80000000u},
                 Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    // 0x10000 x 0x10001 is 4295032832; given the 65536 bytes left after the cut, a caller would
    // write far past the block.
    EXPECT_EQ(kernelAllocZeroed(c.size, c.count), nullptr) << c.size << " x " << c.count;
  }
  EXPECT_EQ(kernelTestLiveBlocks(), live);
}

// A freed block is kept for the next request of this thread that it can hold.
TEST(KernelMemory, AKeptBlockServesOnlyWhatItCanHoldAndComesBackZeroedWhenAskedTo) {
  auto* first = static_cast<uint8_t*>(kernelAlloc(100));
  ASSERT_NE(first, nullptr);
  // Filled with something other than 0, so the zeros found below come from clearing and not by
  // chance.
  std::memset(first, 0xAB, 100);
  kernelFree(first);
  // 50 x 2 is 100 bytes, exactly what the block just freed can hold.
  auto* zeroed = static_cast<uint8_t*>(kernelAllocZeroed(50, 2));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(std::count(zeroed, zeroed + 100, 0), 100);
  kernelFree(zeroed);
  // Larger than any block kept: a new one, every byte of it usable (ASan checks).
  auto* larger = static_cast<uint8_t*>(kernelAlloc(1000));
  ASSERT_NE(larger, nullptr);
  std::memset(larger, 1, 1000);
  kernelFree(larger);
}

#if defined(__SANITIZE_ADDRESS__)
// The write is volatile so that the compiler cannot drop it. Either report will do: a kept block
// is poisoned, one really given back is a use after free.
TEST(KernelMemoryDeathTest, AUseOfAFreedBlockIsStillFound) {
  EXPECT_DEATH(
      {
        auto* block = static_cast<volatile uint8_t*>(kernelAlloc(64));
        kernelFree(const_cast<uint8_t*>(block));
        block[10] = 1;
      },
      "use-after-poison|use-after-free");
}

// Byte 20 lies inside the old 64 bytes but past the 16 asked for, so the rest of a reused block
// has to be closed off.
TEST(KernelMemoryDeathTest, AWritePastAKeptBlockReusedForLessIsStillFound) {
  EXPECT_DEATH(
      {
        kernelFree(kernelAlloc(64));
        auto* block = static_cast<volatile uint8_t*>(kernelAlloc(16));
        block[20] = 1;
      },
      "use-after-poison|heap-buffer-overflow");
}
#endif

TEST(KernelThreads, ThreadValuesBelongToTheirThread) {
  kernelSetThreadValue(41);
  uint32_t seen = 1;
  std::thread other([&] {
    seen = kernelGetThreadValue();
    kernelSetThreadValue(99);
  });
  // The join comes before seen is read, so the two threads never touch it at once.
  other.join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(kernelGetThreadValue(), 41u);
}

TEST(KernelThreads, AThreadsValueEndsWithItsThread) {
  int32_t start = kernelTestThreadValues();
  int stale = 0;
  // Linux hands out the identifiers of ended threads again, so among 200 threads a new
  // one would meet an old thread's value if values outlived their threads.
  for (test::StressRounds rounds(200, 20000); rounds.next();) {
    // Each thread is joined before the next starts, so stale needs no lock. Storing i + 1 keeps a
    // round counted as 0 from leaving a 0, which would look like no value.
    std::thread([&stale, i = rounds.done()] {
      if (kernelGetThreadValue() != 0) ++stale;
      kernelSetThreadValue(static_cast<uint32_t>(i + 1));
    }).join();
  }
  EXPECT_EQ(stale, 0) << "new threads that read an ended thread's value";
  EXPECT_EQ(kernelTestThreadValues(), start);
}

TEST(KernelThreads, AThreadThatOnlyReadsLeavesNoEntry) {
  int32_t start = kernelTestThreadValues();
  // Starts at 1 so that the 0 expected below must have come from the thread.
  uint32_t seen = 1;
  std::thread([&seen] { seen = kernelGetThreadValue(); }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(kernelTestThreadValues(), start);
}

}  // namespace
