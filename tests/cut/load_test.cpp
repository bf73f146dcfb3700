// SPDX-License-Identifier: MIT
// fltLoad through the real module: rows, flags, failures, releases and the fault guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "tests/cut/load_support.h"
#include "tests/support/faults.h"

namespace {

using test::Bytes;
using test::cutFile;
using test::literalRow;

// Runs whole image loads against in-memory files and checks the rows delivered, the palette, the
// result and the log of file calls. A test fills the file map, starts a load and reads what its
// callback recorded; some swap in a callback that stops, faults, loads again or ends the thread's
// context. The counters add up over all loads of a test, and the teardown checks that the handles
// opened through the fixture's table were closed. Tests that bring a table of their own have to
// check that one themselves.
class Load : public ::testing::Test, public test::MemoryLoad {
 protected:
  // As a member of the derived class it is constructed after the files, table and settings of the
  // base, and destroyed before them.
  test::LeakGuard leaks;
  void TearDown() override { expectBalanced(); }
};

bool isDefaultPalette(const BitmapDesc& b) {
  for (int i = 0; i < 256; ++i) {
    // An entry takes four bytes, and grey means that the first three equal the index. The fourth
    // is not looked at.
    if (b.palette[4 * i] != i || b.palette[4 * i + 1] != i || b.palette[4 * i + 2] != i)
      return false;
  }
  return true;
}

TEST_F(Load, OneRowGetsEveryFlagAndTheRequestsValues) {
  files.files["img.cut"] = cutFile(3, 1, {{0x03, 4, 5, 6, 0x00}});
  test::LoadRun* run;
  ASSERT_EQ(load(3, &run), 1);
  ASSERT_EQ(rows().size(), 1u);
  const test::RecordedRow& row = rows()[0];
  // The only row is both first and last, so it carries the bits of both: 7 | 11 = 15.
  EXPECT_EQ(row.flags, 15u);
  EXPECT_EQ(row.index, 0u);
  EXPECT_EQ(row.rows, 1u);
  EXPECT_EQ(row.value, 0xC0FFEEu);
  // The context is a 32-bit word, so the address of the run is cut to that size before the
  // comparison.
  EXPECT_EQ(row.context, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(run)));
  EXPECT_EQ(row.bitmap, &run->bitmap);
  EXPECT_EQ(row.pixels, (Bytes{4, 5, 6}));
}

TEST_F(Load, ThreeRowsAreFlaggedFirstMiddleLast) {
  files.files["img.cut"] = cutFile(2, 3, {{0x82, 1, 0}, {0x82, 2, 0}, {0x82, 3, 0}});
  ASSERT_EQ(load(2), 1);
  ASSERT_EQ(rows().size(), 3u);
  for (uint32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(rows()[r].index, r);
    EXPECT_EQ(rows()[r].pixels, Bytes(2, static_cast<uint8_t>(r + 1)));
  }
  // Bits 1 and 2 are set on all three rows; 4 is added on the first and 8 on the last.
  EXPECT_EQ(rows()[0].flags, 7u);
  EXPECT_EQ(rows()[1].flags, 3u);
  EXPECT_EQ(rows()[2].flags, 11u);
  // Per row one 2-byte and one n-byte read; the only seek is the probe's rewind.
  EXPECT_EQ(io.reads, 1 + 3 * 2);
  EXPECT_EQ(io.seeks, 1);
  EXPECT_EQ(io.writes, 0);
}

TEST_F(Load, ShortRowsKeepThePreviousRowsPixelsToTheRight) {
  // The second row stores five pixels and the third none. What they leave out comes from the row
  // before, so the row buffer must not be cleared between rows.
  files.files["img.cut"] =
      cutFile(8, 3, {literalRow({1, 2, 3, 4, 5, 6, 7, 8}), {0x85, 9, 0}, {0x00}});
  ASSERT_EQ(load(8), 1);
  EXPECT_EQ(rows()[1].pixels, (Bytes{9, 9, 9, 9, 9, 6, 7, 8}));
  EXPECT_EQ(rows()[2].pixels, rows()[1].pixels) << "a row of only the end marker";
}

TEST_F(Load, AShortFirstRowIsPaddedWithZeros) {
  // There is no earlier row to show through here, so the four pixels behind the run prove that the
  // buffer starts out as zeros.
  files.files["img.cut"] = cutFile(6, 1, {{0x82, 3, 0}});
  ASSERT_EQ(load(6), 1);
  EXPECT_EQ(rows()[0].pixels, (Bytes{3, 3, 0, 0, 0, 0}));
}

TEST_F(Load, AZeroLengthWordStopsBeforeItsRow) {
  std::vector<Bytes> packed(6, Bytes{0x81, 1, 0});
  // Row 4 has no packed bytes at all, not even an end marker, so rows 0 to 3 are delivered and row
  // 5 is never reached.
  packed[4] = {};
  files.files["img.cut"] = cutFile(1, 6, packed);
  EXPECT_EQ(load(1), CUT_ERROR_BAD_ROW);
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(Load, ACallbackResultOtherThanOneStopsAtOnce) {
  files.files["img.cut"] = cutFile(1, 10, std::vector<Bytes>(10, Bytes{0x81, 1, 0}));
  files.files["img.PAL"] =
      test::paletteFile(test::noise(256, 1), test::noise(256, 2), test::noise(256, 3));
  // Stop at row 2 with the host's own value.
  for (int32_t result : {0, -5000, 2}) {
    // The log must hold this run alone, as the checks below count back from its end.
    io.calls.clear();
    auto runner = std::make_unique<test::LoadRun>("img.cut", 1, &settings);
    runner->failAtRow = 2;
    runner->failResult = result;
    // Only 1 means go on. Any other value, the positive 2 included, stops the load and comes back
    // unchanged as its result.
    EXPECT_EQ(runner->run(), result);
    EXPECT_EQ(runner->rows.size(), 3u);
    ASSERT_GE(io.calls.size(), 2u);
    EXPECT_EQ(io.calls.back().op, 'c');
    EXPECT_EQ(io.calls[io.calls.size() - 2].op, 'r') << "no read after the callback said stop";
    // A packed row here is 3 bytes and a length word 2, so a read of 3 just before the close shows
    // that row 3 was not begun.
    EXPECT_EQ(io.calls[io.calls.size() - 2].a, 3) << "the last read was row 2's packed bytes";
  }
}

TEST_F(Load, ThePaletteArrivesBeforeTheFirstRow) {
  files.files["img.cut"] = cutFile(1, 1, {{0x81, 1, 0}});
  Bytes red = test::noise(256, 4), green = test::noise(256, 5), blue = test::noise(256, 6);
  files.files["img.PAL"] = test::paletteFile(red, green, blue);
  ASSERT_EQ(load(1), 1);
  // Red is the third byte of a bitmap entry, while it comes first in the palette file.
  EXPECT_EQ(last().bitmap.palette[4 * 9 + 2], red[9]);
  EXPECT_EQ(io.calls[3].op, 'o') << "open, the probe's seek and read, then the palette";
  EXPECT_EQ(io.calls[3].name, "img.PAL");
}

TEST_F(Load, WithoutAPaletteFileTheBitmapGetsTheDefault) {
  files.files["img.cut"] = cutFile(1, 1, {{0x81, 1, 0}});
  // A missing palette file does not fail the load; the bitmap gets the grey ramp instead.
  ASSERT_EQ(load(1), 1);
  EXPECT_TRUE(isDefaultPalette(last().bitmap));
}

TEST_F(Load, FailuresBeforeTheRows) {
  EXPECT_EQ(load(1), CUT_ERROR_FILE_OPEN) << "no file";
  EXPECT_EQ(io.opens, 1) << "no palette read";
  EXPECT_TRUE(rows().empty());

  files.files["img.cut"] = cutFile(1, 1, {{0x81, 1, 0}}, 1);
  EXPECT_EQ(load(1), CUT_ERROR_FILE_FORMAT) << "reserved word";
  // The count runs on from the load before: one open there and one here, so no palette was asked
  // for this time either.
  EXPECT_EQ(io.opens, 2);

  // The first row ends in 1, which is no end marker. The good second row must not be delivered
  // after it.
  files.files["img.cut"] = cutFile(3, 2, {{0x83, 1, 1}, {0x81, 1, 0}});
  EXPECT_EQ(load(3), CUT_ERROR_BAD_ROW) << "first row does not unpack";
  EXPECT_TRUE(rows().empty());
  // There is no palette file in this test, but the attempt to open it is logged with its name, and
  // that is enough to show the order.
  EXPECT_TRUE(std::any_of(io.calls.begin(), io.calls.end(), [](const host::CountingIo::Call& c) {
    return c.name == "img.PAL";
  })) << "after the palette was read";
}

TEST_F(Load, ReadsThatComeShortEndTheLoad) {
  Bytes full = cutFile(4, 2, {literalRow({1, 2, 3, 4}), literalRow({5, 6, 7, 8})});
  // A file of 7 bytes holds the header and half of the first length word; one byte less than the
  // full size loses only the last end marker. Both give the error of a bad row, not that of a bad
  // file.
  for (size_t cut : {full.size() - 1, full.size() - 5, size_t{7}, size_t{15}}) {
    files.files["img.cut"] = Bytes(full.begin(), full.begin() + static_cast<long>(cut));
    EXPECT_EQ(load(4), CUT_ERROR_BAD_ROW) << "file cut to " << cut << " bytes";
  }
}

TEST_F(Load, TheWidestRowLoads) {
  // Noise, then runs: a packed form that fits its 16-bit length word.
  Bytes pixels = test::noise(30000, 8);
  Bytes packed = literalRow(pixels);
  // Takes off the end marker so that runs can follow the literals; the row gets its marker back
  // after the loop.
  packed.pop_back();
  for (size_t left = 65535 - pixels.size(); left > 0;) {
    // A run holds at most 127 pixels, which is control byte 0xFF. The 35535 pixels left make 279
    // full runs and one of 102, only 560 bytes in all.
    size_t n = std::min<size_t>(127, left);
    packed.push_back(static_cast<uint8_t>(0x80 + n));
    packed.push_back(9);
    left -= n;
  }
  packed.push_back(0x00);
  pixels.resize(65535, 9);
  // The second row is just an end marker, so it must repeat all 65535 pixels of the first.
  files.files["img.cut"] = cutFile(65535, 2, {packed, {0x00}});
  ASSERT_EQ(load(65535), 1);
  EXPECT_EQ(rows()[0].pixels, pixels);
  EXPECT_EQ(rows()[1].pixels, pixels);
}

TEST_F(Load, NullSettingsLoadWithTheThreadsTable) {
  files.files["img.cut"] = cutFile(1, 1, {{0x81, 5, 0}});
  ASSERT_EQ(load(1), 1);  // applies this table to the thread
  test::LoadRun bare("img.cut", 1, nullptr);
  // Clearing the log first means that any call found afterwards came from the run without
  // settings, through the table the first load left on this thread.
  io.calls.clear();
  EXPECT_EQ(bare.run(), 1);
  EXPECT_FALSE(io.calls.empty());
  EXPECT_EQ(bare.rows[0].pixels, Bytes{5});
}

TEST_F(Load, AHandleOfZeroIsRefusedAndNeverClosed) {
  // A counter of its own keeps these calls out of the fixture's figures, so its closes are checked
  // here and not by the teardown.
  host::CountingIo zero(test::zeroHandleFiles());
  ThreadContext zeroSettings = host::makeSettings(zero.table());
  test::LoadRun run("img.cut", 1, &zeroSettings);
  // The open itself reported no failure, so the result is the format error and not the one for a
  // file that cannot be opened.
  EXPECT_EQ(run.run(), CUT_ERROR_FILE_FORMAT);
  EXPECT_EQ(zero.closes, 0);
  EXPECT_EQ(zero.reads + zero.seeks, 0) << "the probe makes no call for handle 0";
}

TEST_F(Load, AnAllocationFailureAnywhereReleasesEverything) {
  files.files["img.cut"] =
      cutFile(3, 3, {literalRow({1, 2, 3}), {0x83, 4, 0}, literalRow({5, 6, 7})});
  files.files["img.PAL"] =
      test::paletteFile(test::noise(256, 1), test::noise(256, 2), test::noise(256, 3));
  // A load that succeeds is measured first. Its number of allocations is the range of the loop
  // below, which makes them fail one after the other, so a new allocation in the loader is covered
  // without a change here.
  int32_t before = kernelTestAllocationCount();
  ASSERT_EQ(load(3), 1);
  int32_t allocations = kernelTestAllocationCount() - before;
  ASSERT_GE(allocations, 5);  // row buffer, palette, three packed rows
  for (int32_t failing = 1; failing <= allocations; ++failing) {
    kernelTestFailAllocation(failing);
    int32_t result = load(3);
    // Switched off before the checks, so that the setting does not reach beyond the load it was
    // meant for.
    kernelTestFailAllocation(0);
    // Only the palette's buffer may fail without failing the load.
    EXPECT_TRUE(result == CUT_ERROR_NO_MEMORY || result == CUT_SUCCESS)
        << "allocation " << failing << ": " << result;
    // Checked in every round, so a file left open is reported with the allocation that caused it
    // and not at the end of the test.
    expectBalanced();
  }
}

int32_t CUTFILTER_CALL faultingCallback(uint32_t, void*, uint8_t*, uint32_t, uint32_t index,
                                        uint32_t, uint32_t kind) {
  // Row 0 passes, so the fault strikes in the middle of a load, with the image open and a row
  // already delivered. The callback value picks the kind of fault.
  if (index < 1) return 1;
  if (kind == 0) return test::readLowAddress();
  if (kind == 1) return test::divideByZero();
  return test::exhaustStack(0);
}

// Load is already a test fixture, so only the parameter interface is added to it; GetParam() gives
// the kind of fault.
class LoadFault : public Load, public ::testing::WithParamInterface<int> {};

TEST_P(LoadFault, BecomesFileFormatAndTheThreadGoesOn) {
  files.files["img.cut"] = cutFile(2, 3, std::vector<Bytes>(3, Bytes{0x82, 1, 0}));
  // Three rounds, because a guard may recover once and still leave the thread unable to survive
  // the next fault. The plain load at the end of a round shows that the thread is usable.
  for (int round = 0; round < 3; ++round) {
    test::LoadRun run("img.cut", 2, &settings);
    run.request.callback = faultingCallback;
    run.request.callbackValue = static_cast<uint32_t>(GetParam());
    EXPECT_EQ(run.run(), CUT_ERROR_FILE_FORMAT);
    expectBalanced();
    EXPECT_EQ(load(2), 1) << "the next load on the same thread";
  }
}

// A host read that faults while the palette file is open: the guard's release path
// closes the palette file as well as the image.
TEST_F(Load, AFaultWhileThePaletteIsOpenReleasesItToo) {
  files.files["img.cut"] = cutFile(1, 2, {{0x81, 1, 0}, {0x81, 2, 0}});
  files.files["img.PAL"] =
      test::paletteFile(test::noise(256, 1), test::noise(256, 2), test::noise(256, 3));
  // Read 1 is the image header, 2 the palette header, 3 the palette's first entry;
  // 270 is the second row's packed bytes.
  for (int faultAt : {2, 3, 100, 270}) {
    test::FaultingReads faulting{io.table(), faultAt};
    ThreadContext faultingSettings = host::makeSettings(faulting.table());
    test::LoadRun run("img.cut", 1, &faultingSettings);
    EXPECT_EQ(run.run(), CUT_ERROR_FILE_FORMAT) << "fault at read " << faultAt;
    expectBalanced();
  }
}

// A row callback that calls the module again with a table of its own: each load
// reads only its own files, before and after the inner one.
struct NestedLoad {
  // The order of these members matters: the counter takes the table of the files, and the settings
  // take the table of the counter.
  host::MemoryFiles innerFiles;
  host::CountingIo innerIo{innerFiles.table()};
  ThreadContext innerSettings = host::makeSettings(innerIo.table());
  int32_t innerResult = 0;
};

int32_t CUTFILTER_CALL loadAgain(uint32_t, void*, uint8_t*, uint32_t, uint32_t index, uint32_t,
                                 uint32_t value) {
  // The callback value is a 32-bit word that carries the address of the struct, so the address
  // must fit in it. The struct has to outlive the outer run.
  auto* nested = reinterpret_cast<NestedLoad*>(static_cast<uintptr_t>(value));
  if (index != 0) return 1;
  test::LoadRun inner("inner.cut", 1, &nested->innerSettings);
  // The inner result is stored and not returned, so a failed inner load shows up as itself and
  // does not stop the outer one.
  nested->innerResult = inner.run();
  return 1;
}

TEST_F(Load, ALoadFromARowCallbackKeepsEachLoadOnItsOwnTable) {
  files.files["img.cut"] = cutFile(1, 3, std::vector<Bytes>(3, Bytes{0x81, 1, 0}));
  NestedLoad nested;
  nested.innerFiles.files["inner.cut"] = cutFile(1, 2, std::vector<Bytes>(2, Bytes{0x81, 2, 0}));
  test::LoadRun run("img.cut", 1, &settings);
  run.request.callback = loadAgain;
  run.request.callbackValue = test::wordOf(&nested);
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(nested.innerResult, 1);
  // Lists the names in the order they were opened. Failed opens are logged too, so the palettes
  // appear although neither file exists.
  auto opened = [](const host::CountingIo& io) {
    std::vector<std::string> names;
    for (const auto& call : io.calls) {
      if (call.op == 'o') names.push_back(call.name);
    }
    return names;
  };
  EXPECT_EQ(opened(io), (std::vector<std::string>{"img.cut", "img.PAL"}));
  EXPECT_EQ(opened(nested.innerIo), (std::vector<std::string>{"inner.cut", "inner.PAL"}));
  EXPECT_EQ(io.reads, 1 + 3 * 2) << "every row of the outer load came from its own table";
  // The fixture counts only its own table, so the balance of the inner one is checked by hand.
  EXPECT_EQ(nested.innerIo.opens - nested.innerIo.failedOpens, nested.innerIo.closes);
  expectBalanced();
}

int32_t CUTFILTER_CALL endThreadsContext(uint32_t, void*, uint8_t*, uint32_t, uint32_t index,
                                         uint32_t, uint32_t) {
  // Reason 3 is the thread's exit notification. It is sent from inside the callback for row 0,
  // while the load that called it is still running.
  if (index == 0) test::module().dllMain(nullptr, 3, nullptr);
  return 1;
}

// A callback that ends its own thread's context and lets the load go on: the load
// finishes on a new context, gives nothing back into the old one, and closes its file
// through the table that opened it. The thread's exit notification says the thread is
// ending, so this runs on a thread of its own.
TEST_F(Load, ACallbackThatEndsItsThreadsContextLeavesTheOldOneAlone) {
  files.files["img.cut"] = cutFile(1, 3, std::vector<Bytes>(3, Bytes{0x81, 1, 0}));
  // Joined before the test returns, so the fixture captured by this outlives the thread.
  std::thread([this] {
    test::LoadRun run("img.cut", 1, &settings);
    run.request.callback = endThreadsContext;
    int32_t result = run.run();
    // Which error comes back is left open; what counts is that the load does not claim success and
    // that its file is closed through the table that opened it.
    EXPECT_NE(result, 1) << "the rest was read through the new context's default table";
    expectBalanced();
    EXPECT_EQ(load(1), 1) << "the next load on the same thread";
    expectBalanced();
  }).join();
}

#if defined(_WIN32)
// Faults a host handles itself inside its callback are the host's: the guard sees
// only what would otherwise leave the callback.
int hostHandled = 0;

__attribute__((noinline)) int readThroughHostFrame();

EXCEPTION_DISPOSITION __cdecl hostFrameHandler(EXCEPTION_RECORD* exception, void*, CONTEXT* context,
                                               void*) {
  // The handler is also called while frames are being unwound for an exception that was taken
  // further out. There is nothing to repair then, so it passes.
  if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
    return ExceptionContinueSearch;
  }
  // Static, because the address is used after this handler has returned. The 5 is the value the
  // callback looks for.
  static volatile int readable = 5;
  // The faulting read takes its address from eax: point it somewhere readable and let
  // the instruction run again.
  context->Eax = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&readable));
  ++hostHandled;
  return ExceptionContinueExecution;
}

// A read of address 16 inside the host's own exception frame.
__attribute__((noinline)) int readThroughHostFrame() {
  EXCEPTION_REGISTRATION_RECORD frame;
  // The old head of the chain is saved and the handler set before the frame is put at fs:0,
  // because an exception walks the chain from there. The memory clobber on that store makes the
  // compiler write both fields first.
  __asm__ __volatile__("movl %%fs:0, %0" : "=r"(frame.Next));
  frame.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(hostFrameHandler);
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(&frame) : "memory");
  int value;
  // Both moves are in one statement so that the address is sure to be in eax, the register the
  // handler changes. The first try reads address 16 and faults; the second reads the handler's own
  // variable.
  __asm__ __volatile__("movl $16, %%eax\n\tmovl (%%eax), %%eax" : "=a"(value) : : "memory");
  // The frame lies on this function's stack, so it has to leave the chain before the function
  // returns.
  __asm__ __volatile__("movl %0, %%fs:0" : : "r"(frame.Next) : "memory");
  return value;
}

int32_t CUTFILTER_CALL hostHandlesItsFault(uint32_t, void*, uint8_t*, uint32_t, uint32_t, uint32_t,
                                           uint32_t kind) {
  // IsBadReadPtr catches the fault of its own test read and reports the null pointer as bad. A 0
  // from either branch would stop the load and fail the test.
  if (kind == 0) return IsBadReadPtr(nullptr, 1) ? 1 : 0;
  return readThroughHostFrame() == 5 ? 1 : 0;
}

TEST_F(Load, FaultsTheHostHandlesInItsCallbackAreLeftToIt) {
  files.files["img.cut"] = cutFile(2, 3, std::vector<Bytes>(3, Bytes{0x82, 1, 0}));
  for (uint32_t kind : {0u, 1u}) {
    hostHandled = 0;
    test::LoadRun run("img.cut", 2, &settings);
    run.request.callback = hostHandlesItsFault;
    run.request.callbackValue = kind;
    EXPECT_EQ(run.run(), 1) << (kind == 0 ? "IsBadReadPtr" : "the host's own frame");
    if (kind == 1) {
      // The callback faults once in each of the three rows, and the handler counts a fault only
      // when it repairs it.
      EXPECT_EQ(hostHandled, 3) << "the host's handler saw every fault";
    }
    expectBalanced();
  }
}

int32_t CUTFILTER_CALL raiseFromCallback(uint32_t, void*, uint8_t*, uint32_t, uint32_t index,
                                         uint32_t, uint32_t code) {
  // Raised at row 1, after one row has gone through. The callback value is the exception code.
  if (index == 1) RaiseException(code, 0, 0, nullptr);
  return 1;
}

TEST_F(Load, ASoftwareExceptionFromACallbackBecomesFileFormat) {
  files.files["img.cut"] = cutFile(2, 3, std::vector<Bytes>(3, Bytes{0x82, 1, 0}));
  // An application's own code, and the one an MSVC host's C++ throw raises.
  for (uint32_t code : {0xE0000001u, 0xE06D7363u}) {
    test::LoadRun run("img.cut", 2, &settings);
    run.request.callback = raiseFromCallback;
    run.request.callbackValue = code;
    EXPECT_EQ(run.run(), CUT_ERROR_FILE_FORMAT) << std::hex << code;
    expectBalanced();
    EXPECT_EQ(load(2), 1) << "the next load on the same thread";
  }
}

#endif

// The values are the kinds the faulting callback knows: 0 reads a low address, 1 divides by zero,
// and any other exhausts the stack. A new kind needs a branch there as well as a value here.
INSTANTIATE_TEST_SUITE_P(Faults, LoadFault, ::testing::Values(0, 1, 2));

}  // namespace
