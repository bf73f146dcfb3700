// SPDX-License-Identifier: MIT
// fltSave through the real module: the bytes written, the hook protocol, the failure
// table and its releases, and round trips with fltLoad.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "tests/support/cut_files.h"
#include "tests/support/fixtures.h"

namespace {

using test::Bytes;

// One save of a bitmap with hooks that log what they are called with.
struct SaveRun {
  // Declaration order matters here: io wraps the table of files, and settings is built from io's
  // table, so each member needs the one above it to be constructed first.
  host::MemoryFiles files;
  host::CountingIo io{files.table()};
  ThreadContext settings = host::makeSettings(io.table());
  SaveRequest request{};
  test::TestBitmap bitmap;
  // The prepare hook sizes this buffer and hands out its address as the row pointer. It must not
  // be resized after that, because the get-row and finish hooks compare the pointer with its data.
  std::vector<uint8_t> row;
  std::string log;
  int32_t prepareResult = 1;
  // The default of -1 matches no row index, so no row fails unless a test sets this.
  int32_t failRow = -1;
  uint32_t setHookValue = 0x5A5A;
  uint32_t prepareWidth = 0;       // nonzero: the prepare hook changes the bitmap's width
  uint32_t getRowWidth = 0;        // nonzero: the first get-row changes it again
  int32_t callsSeenRowOrder = -1;  // the bitmap's row order when the first row was asked

  uint32_t sourceWidth;  // the pixels' width, whatever the hooks make of the bitmap's

  SaveRun(uint32_t width, uint32_t height, uint32_t bits = 8)
      : bitmap(width, height, bits), sourceWidth(width) {
    // Neighbouring values differ by 2 or 3 (0, 2, 4, 7, 9, ...), so default rows hold no repeats.
    // A row of 5 pixels then packs to 7 bytes: a count, 5 pixels and an end byte. Several tests
    // rely on that size.
    for (size_t i = 0; i < bitmap.pixels.size(); ++i)
      bitmap.pixels[i] = static_cast<uint8_t>(i * 7 / 3);
    for (int i = 0; i < 1024; ++i) bitmap.desc.palette[i] = static_cast<uint8_t>(255 - i);
    request.name = "img.cut";
    request.bitmap = &bitmap.desc;
    request.hookValue = 0x1111;
    // The run's own address travels as a 32-bit hook parameter, and of() turns it back into a
    // pointer, so the address has to fit in 32 bits.
    request.param1 = test::wordOf(this);
    request.param2 = 0x2222;
    request.prepare = prepare;
    request.finish = finish;
    request.getRow = getRow;
    request.settings = &settings;
  }
  // Sets current before saving because the finish hook has no parameter that could lead it back to
  // its run.
  int32_t run() {
    current = this;
    return test::module().save(&request);
  }

  static SaveRun* of(uint32_t param1) {
    return reinterpret_cast<SaveRun*>(static_cast<uintptr_t>(param1));
  }

  // Checks the arguments, then leaves known values in both states and the hook value, so that the
  // later hooks can tell whether the saver passes them on unchanged.
  static int32_t CUTFILTER_CALL prepare(void* bmp, uint32_t* state1, uint32_t bits,
                                        uint32_t* hookValue, uint32_t* rowPointer, uint32_t one,
                                        uint32_t param1, uint32_t param2, uint32_t* state2) {
    SaveRun* r = of(param1);
    EXPECT_EQ(bmp, &r->bitmap.desc);
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(*hookValue, 0x1111u);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(param2, 0x2222u);
    r->log += "prepare ";
    *state1 = 0xA1;
    *state2 = 0xA2;
    *hookValue = r->setHookValue;
    // The width changes before the row buffer is sized, so the buffer follows the new width.
    if (r->prepareWidth != 0) r->bitmap.desc.width = r->prepareWidth;
    // The 64 spare bytes leave room for source rows wider than a narrowed bitmap: with the width
    // cut from 6 to 3 the buffer has 67 bytes, and getRow still copies 6.
    r->row.assign(r->bitmap.desc.width + 64, 0xEE);
    *rowPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->row.data()));
    return r->prepareResult;
  }

  // Copies one source row into the shared buffer, or returns 0 for the row that is to fail. The
  // call is logged first, so a failing row still shows up in the log.
  static int32_t CUTFILTER_CALL getRow(void* bmp, uint32_t state1, uint32_t rowPointer,
                                       uint32_t index, uint32_t one, uint32_t hookValue,
                                       uint32_t param1, uint32_t param2, uint32_t state2) {
    SaveRun* r = of(param1);
    auto* desc = static_cast<BitmapDesc*>(bmp);
    EXPECT_EQ(state1, 0xA1u);
    EXPECT_EQ(state2, 0xA2u);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(hookValue, r->setHookValue) << "the value the prepare hook left";
    EXPECT_EQ(param2, 0x2222u);
    EXPECT_EQ(rowPointer, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->row.data())));
    r->log += "row" + std::to_string(index) + " ";
    // Recorded at row 0 only, to show that the row order was already settled when the first row
    // was asked for.
    if (index == 0) r->callsSeenRowOrder = static_cast<int32_t>(desc->rowOrder);
    if (static_cast<int32_t>(index) == r->failRow) return 0;
    // Uses the pixels' own width, not the descriptor's, since the hooks may have changed the
    // latter and the offset into the pixels must not move with it.
    uint32_t width = std::min(r->sourceWidth, static_cast<uint32_t>(r->row.size()));
    std::memcpy(r->row.data(), r->bitmap.pixels.data() + static_cast<size_t>(index) * width, width);
    if (r->getRowWidth != 0) desc->width = r->getRowWidth;
    return 1;
  }

  static int32_t CUTFILTER_CALL finish(void* bmp, uint32_t* state1, uint32_t* hookValue,
                                       uint32_t* rowPointer, uint32_t* state2) {
    // The finish hook gets no hook parameters; the run in progress is current.
    EXPECT_EQ(bmp, &current->bitmap.desc);
    EXPECT_EQ(*state1, 0xA1u);
    EXPECT_EQ(*state2, 0xA2u);
    EXPECT_EQ(*hookValue, current->setHookValue);
    EXPECT_EQ(*rowPointer, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(current->row.data())));
    current->log += "finish ";
    return 77;  // not looked at
  }
  static inline SaveRun* current = nullptr;
  bool finished() const { return log.find("finish") != std::string::npos; }

  // The io calls as one string: o=open, w<n>=write of n bytes, c=close.
  std::string ioLog() const {
    std::string out;
    for (const auto& c : io.calls) {
      // A 5 × 3 save makes 736 writes, so they are left out of the string and checked by count
      // through io.writes.
      if (c.op == 'w') continue;
      out += c.op;
      if (c.op == 'o') out += "(" + c.name + ")";
      out += " ";
    }
    return out;
  }
  // Gives empty bytes both for a file that was never created and for one created but left empty.
  // Use ioLog() to tell the two apart.
  Bytes image() const { return files.files.count("img.cut") ? files.files.at("img.cut") : Bytes{}; }
  bool hasPalette() const { return files.files.count("img.PAL") != 0; }
  // Each open that succeeded must have one close to match it, and the in-memory files must agree
  // that nothing is still open.
  void expectBalanced() const {
    EXPECT_EQ(io.opens - io.failedOpens, io.closes);
    EXPECT_EQ(files.openCount(), 0);
  }
};

}  // namespace

namespace {

class Save : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, when the runs
  // declared in the body are already gone.
  test::LeakGuard leaks;
};

TEST_F(Save, FiveByThreeGivesThirtyThreeBytesInHookOrder) {
  SaveRun run(5, 3);
  run.bitmap.pixels = {0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12,
                       0x13, 0x14, 0x20, 0x21, 0x22, 0x23, 0x24};
  ASSERT_EQ(run.run(), 1);
  // Width 5 and height 3 as little-endian words, two zero bytes, then for each row a length word
  // of 7, the count 5, five pixels and an ending 0: 6 + 3 × (2 + 7) = 33 bytes.
  EXPECT_EQ(run.image(), (Bytes{0x05, 0x00, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00, 0x05, 0x00, 0x01,
                                0x02, 0x03, 0x04, 0x00, 0x07, 0x00, 0x05, 0x10, 0x11, 0x12, 0x13,
                                0x14, 0x00, 0x07, 0x00, 0x05, 0x20, 0x21, 0x22, 0x23, 0x24, 0x00}));
  EXPECT_EQ(run.log, "prepare row0 row1 row2 finish ");
  EXPECT_EQ(run.ioLog(), "o(img.cut) o(img.PAL) c c ")
      << "palette written before the image is closed";
  EXPECT_EQ(run.io.calls[0].a, 0x102);
  EXPECT_EQ(run.io.calls[0].b, 0x80);
  // One write for the header, two for each row (length word, then packed bytes), and 729 for the
  // palette file.
  EXPECT_EQ(run.io.writes, 1 + 3 * 2 + 729);
  EXPECT_EQ(run.io.seeks + run.io.reads, 0);
  EXPECT_EQ(run.request.hookValue, 0x5A5Au) << "the prepare hook's value, written back";
  EXPECT_EQ(run.files.files.at("img.PAL").size(), 2048u);
  EXPECT_EQ(kernelTestLastAllocationSize(), 16u) << "packing buffer of 3 × 5 + 1";
  run.expectBalanced();
}

TEST_F(Save, OnePixelRows) {
  SaveRun run(1, 2);
  run.bitmap.pixels = {0x42, 0x43};
  ASSERT_EQ(run.run(), 1);
  EXPECT_EQ(run.image(), (Bytes{1, 0, 2, 0, 0, 0, 3, 0, 0x01, 0x42, 0x00, 3, 0, 0x01, 0x43, 0x00}));
  // The same formula for the packing buffer at width 1: 3 × 1 + 1.
  EXPECT_EQ(kernelTestLastAllocationSize(), 4u);
  run.expectBalanced();
}

// A height of zero is a valid image, unlike a width of zero, which is refused.
TEST_F(Save, HeightZeroWritesTheHeaderAndStillRunsEveryHook) {
  SaveRun run(5, 0);
  ASSERT_EQ(run.run(), 1);
  EXPECT_EQ(run.image(), (Bytes{5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(run.log, "prepare finish ");
  EXPECT_TRUE(run.hasPalette());
  run.expectBalanced();
}

// The depth is checked before anything else happens: no file is opened and no hook is called.
TEST_F(Save, OnlyEightBitBitmapsAreSaved) {
  for (uint32_t bits : {1u, 4u, 16u, 24u, 32u}) {
    SaveRun run(5, 3, bits);
    EXPECT_EQ(run.run(), -27) << bits << " bits per pixel";
    EXPECT_EQ(run.io.calls.size(), 0u);
    EXPECT_EQ(run.log, "");
  }
}

// The image file is opened before the prepare hook is asked, so a refusal leaves an empty file
// behind. The finish hook is not owed a call, as no rows were begun.
TEST_F(Save, APrepareHookThatSaysNoEndsTheSave) {
  SaveRun run(5, 3);
  run.prepareResult = 0;
  run.setHookValue = 0x777;
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.ioLog(), "o(img.cut) c ");
  EXPECT_EQ(run.io.writes, 0);
  EXPECT_TRUE(run.image().empty()) << "created, empty";
  // The hook's value reaches the request even though the save ended there.
  EXPECT_EQ(run.request.hookValue, 0x777u);
  EXPECT_FALSE(run.finished());
  run.expectBalanced();
}

TEST_F(Save, AFailingRowStopsAfterTheFinishHookWithoutAPalette) {
  SaveRun run(5, 3);
  run.failRow = 1;
  EXPECT_EQ(run.run(), -9);
  EXPECT_EQ(run.log, "prepare row0 row1 finish ");
  EXPECT_FALSE(run.hasPalette());
  // The header and row 0 were already written when row 1 failed, and they stay in the file: 15
  // bytes.
  EXPECT_EQ(run.image().size(), 6u + 2 + 7);
  run.expectBalanced();
}

TEST_F(Save, AWriteThatFallsShortFailsTheSave) {
  // The 33-byte file of a 5 × 3 image: header 0-5, then three rows of a length word
  // and 7 packed bytes (6-14, 15-23, 24-32).
  struct Case {
    int64_t budget;
    const char* where;
  };
  // The budgets fall on and between the boundaries of the file. With 6 the header is complete and
  // the first length word gets nothing; with 24 two whole rows are out (6 + 9 + 9) and the third
  // gets nothing.
  for (Case c : {Case{0, "nothing"}, Case{3, "inside the header"}, Case{6, "at the header's end"},
                 Case{7, "inside a length word"}, Case{10, "inside a row"},
                 Case{24, "at the last row"}, Case{32, "one byte short"}}) {
    SCOPED_TRACE(c.where);
    SaveRun run(5, 3);
    run.io.writeBudget = c.budget;
    EXPECT_EQ(run.run(), -9);
    EXPECT_EQ(run.finished(), c.budget >= 6) << "the finish hook runs once rows have begun";
    EXPECT_FALSE(run.hasPalette());
    // The bytes that fitted remain in the file; a failed save does not remove or empty it.
    EXPECT_EQ(run.image().size(), static_cast<size_t>(c.budget));
    EXPECT_EQ(run.io.calls.back().op, 'c');
    run.expectBalanced();
  }
  // The image fits but its palette does not: the save stands, the palette is cut short.
  SaveRun run(5, 3);
  // The budget covers the 33 image bytes and then 100 bytes of the palette. A palette failure does
  // not change the save's result, unlike a failure in the image.
  run.io.writeBudget = 33 + 100;
  EXPECT_EQ(run.run(), 1);
  EXPECT_EQ(run.files.files.at("img.PAL").size(), 100u);
  run.expectBalanced();
}

TEST_F(Save, AnyOneFailedWriteOfTheImageFailsTheSave) {
  // The header, then a length word and the packed bytes for each of three rows.
  for (int failing = 1; failing <= 7; ++failing) {
    SaveRun run(5, 3);
    run.io.failWriteNumber = failing;
    EXPECT_EQ(run.run(), -9) << "write " << failing;
    EXPECT_FALSE(run.hasPalette()) << "write " << failing;
    run.expectBalanced();
  }
}

TEST_F(Save, RowOrderIsFixedOnceBetweenPrepareAndTheFirstRow) {
  SaveRun flipped(2, 3);
  flipped.bitmap.pixels = {1, 1, 2, 2, 3, 3};
  // With this row order the saver reverses the rows in the host's own pixels and sets the field to
  // 1, so the caller's bitmap is changed by the save.
  flipped.bitmap.desc.rowOrder = 2;
  ASSERT_EQ(flipped.run(), 1);
  EXPECT_EQ(flipped.callsSeenRowOrder, 1);
  EXPECT_EQ(flipped.bitmap.pixels, (Bytes{3, 3, 2, 2, 1, 1})) << "flipped in place, not put back";
  SaveRun upright(2, 3);
  upright.bitmap.pixels = {1, 1, 2, 2, 3, 3};
  ASSERT_EQ(upright.run(), 1);
  EXPECT_EQ(upright.bitmap.pixels, (Bytes{1, 1, 2, 2, 3, 3}));
}

// The failed open gave no handle, so there is nothing to close, and hooks run only after a
// successful open.
TEST_F(Save, AnOpenFailureCallsNoHookAndClosesNothing) {
  SaveRun run(5, 3);
  run.io.failOpenNumber = 1;
  EXPECT_EQ(run.run(), -14);
  EXPECT_EQ(run.log, "");
  EXPECT_EQ(run.io.closes, 0);
}

TEST_F(Save, NoPackingBufferEndsTheSaveWithoutTheFinishHook) {
  SaveRun run(5, 3);
  // Without this first save, the allocation made to fail below could be the one for the thread's
  // context instead of the packing buffer.
  run.run();  // the thread's context exists from here on
  SaveRun again(5, 3);
  kernelTestFailAllocation(1);
  EXPECT_EQ(again.run(), -1);
  // Disarms the failure so that it cannot reach later allocations on this thread.
  kernelTestFailAllocation(0);
  // Together with the count of zero writes this places the allocation after the prepare hook and
  // before the header.
  EXPECT_EQ(again.log, "prepare ");
  EXPECT_FALSE(again.finished());
  EXPECT_EQ(again.io.writes, 0);
  again.expectBalanced();
}

TEST_F(Save, SizesAreTakenOnceAfterThePrepareHook) {
  // The prepare hook narrows the bitmap; a get-row hook then widens it. Header and
  // every row use the width the saver took after prepare.
  SaveRun run(6, 2);
  run.prepareWidth = 3;
  // If the saver read the width again after row 0, the second row would be packed as 200 pixels
  // and the size checked below would not hold.
  run.getRowWidth = 200;
  ASSERT_EQ(run.run(), 1);
  Bytes file = run.image();
  EXPECT_EQ(file[0], 3);
  EXPECT_EQ(file[6], 5) << "a row of 3 pixels: count, 3 pixels, end";
  // A header of 6 bytes and two rows of 7, a length word and 5 packed bytes each, give 20.
  EXPECT_EQ(file.size(), 6u + 2 * (2 + 5));
}

TEST_F(Save, BitmapsTheHeaderCannotCarryAreRefusedAfterPrepare) {
  struct Case {
    uint32_t width;
    uint32_t height;
  };
  // The header has 16 bits for each size, so 65535 is the largest it can carry. A width of 0 is
  // refused as well.
  for (Case c : {Case{0, 3}, Case{65536, 1}, Case{5, 65536}, Case{5, 0xFFFFFFFFu}}) {
    SaveRun run(5, 1);
    // Only the descriptor claims the large size; the pixels stay 5 × 1. That works because the
    // save must end before it asks for a row.
    run.bitmap.desc.width = c.width;
    run.bitmap.desc.height = c.height;
    EXPECT_EQ(run.run(), -9) << c.width << " × " << c.height;
    EXPECT_EQ(run.log, "prepare ");
    EXPECT_FALSE(run.finished());
    EXPECT_EQ(run.io.writes, 0);
    run.expectBalanced();
  }
}

TEST_F(Save, ARowTooLongForItsLengthWordStopsTheSave) {
  SaveRun run(65535, 2);
  // Noise has few repeats to save space on, so the count bytes and the end byte push the packed
  // row past 65535 bytes. Only the first row gets noise, as the second is never reached.
  Bytes noise = test::noise(65535, 3);
  std::copy(noise.begin(), noise.end(), run.bitmap.pixels.begin());
  EXPECT_EQ(run.run(), -9);
  // The header was out and rows had begun, so the finish hook is owed its call, unlike for sizes
  // refused before the header.
  EXPECT_TRUE(run.finished());
  EXPECT_FALSE(run.hasPalette());
  EXPECT_EQ(run.image().size(), 6u) << "header only";
  run.expectBalanced();
}

// Rows without repeats pack to literals of at most 127 pixels; with the first two
// pixels equal a 65018-wide row packs to exactly 65535 bytes, the most its length word
// holds, and one pixel more is one byte too many.
TEST_F(Save, APackedRowOfExactly65535BytesIsTheLongestSaved) {
  for (uint32_t width : {65018u, 65019u}) {
    SCOPED_TRACE(width);
    SaveRun run(width, 1);
    // No two neighbours are equal, since 250 is followed by 0. The pair made below is therefore
    // the only repeat in the row.
    for (uint32_t x = 0; x < width; ++x) run.bitmap.pixels[x] = static_cast<uint8_t>(x % 251);
    run.bitmap.pixels[1] = run.bitmap.pixels[0];
    if (width == 65018) {
      EXPECT_EQ(run.run(), 1);
      // Guards the indexing of bytes 6 and 7, the row's length word, which is read low byte first.
      ASSERT_GE(run.image().size(), 8u);
      EXPECT_EQ(run.image()[6] | run.image()[7] << 8, 65535);
      EXPECT_EQ(run.image().size(), 6u + 2u + 65535u);
    } else {
      EXPECT_EQ(run.run(), -9);
      EXPECT_EQ(run.image().size(), 6u) << "header only";
    }
    run.expectBalanced();
  }
}

TEST_F(Save, AHandleOfZeroIsWrittenThroughAndClosedOnceOnEveryPath) {
  for (int path = 0; path < 4; ++path) {
    SaveRun run(5, 3);
    host::CountingIo zero(test::zeroHandleFiles());
    ThreadContext zeroSettings = host::makeSettings(zero.table());
    // Sends the save to the table whose handles are 0; the run's own io sees no calls.
    run.request.settings = &zeroSettings;
    if (path == 1) run.prepareResult = 0;
    if (path == 2) run.failRow = 1;
    // Path 0 has already saved on this thread, so its context exists and the failing allocation is
    // the packing buffer.
    if (path == 3) kernelTestFailAllocation(1);
    run.run();
    kernelTestFailAllocation(0);
    int imageCloses = 0;
    for (const auto& c : zero.calls) imageCloses += c.op == 'c';
    int expectedCloses = path == 0 ? 2 : 1;  // the palette file is a second handle 0
    EXPECT_EQ(imageCloses, expectedCloses) << "path " << path;
    if (path == 0) {
      // The first call is the open, so the second must be the header's write. Taking handle 0 for
      // "no file" would lose it.
      EXPECT_EQ(zero.calls[1].op, 'w');
      EXPECT_EQ(zero.calls[1].handle, 0);
    }
  }
}

TEST_F(Save, SaveThenLoadGivesBackPixelsAndPalette) {
  // A fixed seed gives the same 60 images for each run, so a failure can be repeated.
  std::mt19937 random(5);
  host::MemoryFiles files;
  for (int i = 0; i < 60; ++i) {
    host::Image image;
    // Every third image may be up to 700 pixels wide, enough for rows that need several counts;
    // the others stay within 40.
    image.width = 1 + random() % (i % 3 == 0 ? 700 : 40);
    image.height = 1 + random() % 30;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    uint32_t colours = 1 + random() % 256;
    // About three pixels in four copy their left neighbour, which is already set, so rows mix runs
    // with literals. The very first pixel has no neighbour and takes 0 instead.
    for (auto& p : image.pixels)
      p = static_cast<uint8_t>(random() % 4 == 0 ? random() % colours
                                                 : (&p == image.pixels.data() ? 0 : *(&p - 1)));
    // The fourth byte of each palette entry is kept 0, and the comparison after loading expects 0
    // there again.
    for (size_t c = 0; c < 1024; ++c)
      image.palette[c] = c % 4 == 3 ? 0 : static_cast<uint8_t>(random());
    std::string name = "dir/image" + std::to_string(i) + ".cut";
    ASSERT_EQ(host::saveImage(test::module(), name.c_str(), files.table(), image), 1);
    host::Image back;
    ASSERT_EQ(host::loadImage(test::module(), name.c_str(), files.table(), back), 1) << name;
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.pixels, image.pixels) << name;
    EXPECT_EQ(back.palette, image.palette) << name;
  }
  EXPECT_EQ(files.openCount(), 0);
}

}  // namespace
