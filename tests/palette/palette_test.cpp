// SPDX-License-Identifier: MIT
// Reading and writing palette files through the thread's I/O table.

#include "palette/palette.h"

#include <gtest/gtest.h>

#include <cstring>

#include "abi/status.h"
#include "tests/runtime/runtime_support.h"
#include "tests/support/cut_files.h"
#include "tests/support/fixtures.h"

namespace {

using test::Bytes;

// Runs the palette reader and writer against files held in memory, with a counting I/O table in
// between that is installed as the thread's settings before a test starts. Tests name the image,
// such as a.cut, and look for the palette under a.PAL. They compare the bitmap's palette bytes,
// the file's bytes and the numbers of opens, reads, writes and closes. The palette starts as a
// filler, so an entry the reader failed to set shows up.
class Palette : public test::FreshRuntime {
 protected:
  host::MemoryFiles files;
  // The table wraps the one of files, and settings is made from this one, so the three members
  // must stay declared in this order.
  host::CountingIo io{files.table()};
  ThreadContext settings = host::makeSettings(io.table());
  test::TestBitmap bitmap{4, 4};
  // Never run: what the reader left held would stay out and fail the leak check.
  Request held{nullptr};

  void SetUp() override {
    FreshRuntime::SetUp();
    RequestSettings{reinterpret_cast<const uint8_t*>(&settings)};
    // The filler is neither the default palette nor black, the two results a failed or short read
    // can give.
    std::memset(bitmap.desc.palette, 0x77, sizeof(bitmap.desc.palette));
  }
  // Every open that gave a handle was closed exactly once.
  void expectBalanced() {
    // The counters run through the whole test, so this can be checked after several reads and
    // writes. Failed opens gave no handle and are taken off.
    EXPECT_EQ(io.opens - io.failedOpens, io.closes);
    for (size_t i = 0; i < io.closedHandles.size(); ++i) EXPECT_GT(io.closedHandles[i], 0);
  }
  // The default is a grey ramp: entry 5 is 5, 5, 5 with a fourth byte of 0.
  bool hasDefaultPalette() {
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = bitmap.desc.palette + 4 * i;
      if (e[0] != i || e[1] != i || e[2] != i || e[3] != 0) return false;
    }
    return true;
  }
  Bytes colour(int i) {
    return Bytes(bitmap.desc.palette + 4 * i, bitmap.desc.palette + 4 * i + 4);
  }
};

// One colour channel of 256 bytes; tests give the three channels different seeds so that swapped
// channels are noticed.
Bytes channel(uint32_t seed) { return test::noise(256, seed); }

TEST_F(Palette, WriteThenReadGivesBackTheColours) {
  for (int i = 0; i < 1024; ++i) bitmap.desc.palette[i] = static_cast<uint8_t>(i * 13 + 5);
  // The file has no place for the fourth byte. The filler 0x99 must neither reach the file nor
  // come back: the reader sets 0.
  for (int i = 0; i < 256; ++i) bitmap.desc.palette[4 * i + 3] = 0x99;
  Bytes before(bitmap.desc.palette, bitmap.desc.palette + 1024);
  ASSERT_EQ(palWrite("pics/cat.cut", &bitmap.desc, held), SUCCESS);

  const Bytes& file = files.files.at("pics/cat.PAL");
  // 40 header bytes, 256 entries of 6 bytes and 8 bytes of inner padding make 1584, and zeros fill
  // the file up to 2048.
  ASSERT_EQ(file.size(), 2048u);
  EXPECT_EQ(
      Bytes(file.begin(), file.begin() + 40),
      (Bytes{0x41, 0x48, 0xE3, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,
             0,    0,    0,    0, 0, 0, 0,    0, 0, 0, 0, 0, 0,    0, 0,    0, 0,    0, 0,    0}));
  struct Placed {
    int entry;
    size_t offset;
  };
  // An entry never crosses a 512-byte boundary. Entries 0 to 77 end at 40 + 78 * 6 = 508, so entry
  // 78 moves to 512; 85 more end at 1022, so entry 163 moves to 1024, and entry 248 likewise to
  // 1536.
  for (Placed p : {Placed{0, 40}, Placed{77, 502}, Placed{78, 512}, Placed{162, 1016},
                   Placed{163, 1024}, Placed{248, 1536}, Placed{255, 1578}}) {
    const uint8_t* e = before.data() + 4 * p.entry;
    EXPECT_EQ(Bytes(file.begin() + p.offset, file.begin() + p.offset + 6),
              (Bytes{e[2], 0, e[1], 0, e[0], 0}))
        << "entry " << p.entry;
  }
  // The first three ranges are the gaps before a 512-byte boundary, the last is the tail after
  // entry 255.
  for (auto [from, to] : {std::pair{508, 512}, {1022, 1024}, {1534, 1536}, {1584, 2048}}) {
    for (int at = from; at < to; ++at) ASSERT_EQ(file[at], 0) << "padding byte " << at;
  }
  EXPECT_EQ(io.writes, 729);
  EXPECT_EQ(io.seeks, 0);
  expectBalanced();

  // Cleared, so that the colours compared below can only have come from the file.
  std::memset(bitmap.desc.palette, 0, 1024);
  palRead(&bitmap.desc, "pics/cat.cut", held);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = before.data() + 4 * i;
    EXPECT_EQ(colour(i), (Bytes{e[0], e[1], e[2], 0})) << "entry " << i;
  }
  expectBalanced();
}

TEST_F(Palette, EntriesMapRedGreenBlueToTheBitmapsOrder) {
  bitmap.desc.palette[0] = 0x10;
  bitmap.desc.palette[1] = 0x20;
  bitmap.desc.palette[2] = 0x30;
  bitmap.desc.palette[3] = 0x99;
  palWrite("a.cut", &bitmap.desc, held);
  const Bytes& file = files.files.at("a.PAL");
  // The bitmap keeps red in its third byte and the file puts red first, as 16-bit little-endian
  // values.
  EXPECT_EQ(Bytes(file.begin() + 40, file.begin() + 46), (Bytes{0x30, 0, 0x20, 0, 0x10, 0}));
}

TEST_F(Palette, TheReaderSkipsPaddingByReadingItAndNeverSeeks) {
  files.files["a.PAL"] = test::paletteFile(channel(1), channel(2), channel(3));
  files.files["a.PAL"][509] = 0xFF;  // padding is not looked at
  palRead(&bitmap.desc, "a.cut", held);
  // One read for the header, one for an entry, and one for a single padding byte in the gaps of 4,
  // 2 and 2 bytes: 265 in all. The tail after byte 1584 is left unread.
  EXPECT_EQ(io.reads, 1 + 256 + 4 + 2 + 2);
  EXPECT_EQ(io.seeks, 0);
  EXPECT_EQ(colour(78), (Bytes{channel(3)[78], channel(2)[78], channel(1)[78], 0}));
  EXPECT_EQ(colour(255), (Bytes{channel(3)[255], channel(2)[255], channel(1)[255], 0}));
  expectBalanced();
}

TEST_F(Palette, TheReaderTakesLowBytesAndTestsOnlyFourHeaderBytes) {
  Bytes file = test::paletteFile(channel(4), channel(5), channel(6));
  file[2] = 0x01;  // another version
  file[12] = 63;   // other largest values
  file[14] = 63;
  file[40] = 63;  // entry 0 red: 63 stays 63, nothing is scaled
  file[41] = 0x00;
  file[42] = 0x23;  // entry 0 green: 0x0123 gives 0x23
  file[43] = 0x01;
  files.files["a.PAL"] = file;
  palRead(&bitmap.desc, "a.cut", held);
  EXPECT_EQ(colour(0)[2], 63);
  EXPECT_EQ(colour(0)[1], 0x23);
  EXPECT_EQ(colour(1), (Bytes{channel(6)[1], channel(5)[1], channel(4)[1], 0}));
}

TEST_F(Palette, ABadHeaderOrAMissingFileGivesTheDefaultPalette) {
  Bytes good = test::paletteFile(channel(7), channel(8), channel(9));
  // These four bytes are the identifier the reader tests; flipping one bit in any of them must be
  // enough to refuse the file.
  for (int at : {0, 1, 6, 7}) {
    Bytes bad = good;
    bad[at] ^= 1;
    files.files["a.PAL"] = bad;
    std::memset(bitmap.desc.palette, 0x77, 1024);
    palRead(&bitmap.desc, "a.cut", held);
    EXPECT_TRUE(hasDefaultPalette()) << "header byte " << at;
  }
  // Seven bytes stop just before the last tested byte, at offset 7.
  files.files["a.PAL"] = Bytes(good.begin(), good.begin() + 7);
  std::memset(bitmap.desc.palette, 0x77, 1024);
  palRead(&bitmap.desc, "a.cut", held);
  EXPECT_TRUE(hasDefaultPalette()) << "a file that ends inside the tested header bytes";
  std::memset(bitmap.desc.palette, 0x77, 1024);
  palRead(&bitmap.desc, "missing.cut", held);
  EXPECT_TRUE(hasDefaultPalette());
  expectBalanced();
}

TEST_F(Palette, AShortFileGivesItsEntriesAndBlackForTheRest) {
  Bytes full = test::paletteFile(channel(10), channel(11), channel(12));
  // Entry 255 starts at 1578 and ends at 1584, so only the tail is missing.
  files.files["a.PAL"] = Bytes(full.begin(), full.begin() + 1584);
  palRead(&bitmap.desc, "a.cut", held);
  EXPECT_EQ(colour(255), (Bytes{channel(12)[255], channel(11)[255], channel(10)[255], 0}))
      << "1584 bytes hold every entry";
  // Entry 77 ends at 508 and entry 78 would start at 512. The bitmap still holds the colours of
  // the full read, so black shows that the reader clears what the file lacks.
  files.files["a.PAL"] = Bytes(full.begin(), full.begin() + 512);
  palRead(&bitmap.desc, "a.cut", held);
  EXPECT_EQ(colour(77), (Bytes{channel(12)[77], channel(11)[77], channel(10)[77], 0}));
  EXPECT_EQ(colour(78), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(colour(255), (Bytes{0, 0, 0, 0}));
  // The identifier is all the reader tests: a file cut inside the rest of the header
  // is a palette of 256 black entries, not the default.
  for (size_t size : {8u, 20u, 39u}) {
    files.files["a.PAL"] = Bytes(full.begin(), full.begin() + size);
    std::memset(bitmap.desc.palette, 0x77, 1024);
    palRead(&bitmap.desc, "a.cut", held);
    for (int i : {0, 1, 128, 255})
      EXPECT_EQ(colour(i), (Bytes{0, 0, 0, 0})) << size << " bytes, entry " << i;
  }
  expectBalanced();
}

TEST_F(Palette, AHandleOfZeroIsNoFileNeitherReadNorClosed) {
  host::CountingIo zero(test::zeroHandleFiles());
  ThreadContext zeroSettings = host::makeSettings(zero.table());
  // Replaces the fixture's table for this thread, so the calls are recorded in zero and not in io.
  RequestSettings{reinterpret_cast<const uint8_t*>(&zeroSettings)};
  palRead(&bitmap.desc, "a.cut", held);
  EXPECT_TRUE(hasDefaultPalette());
  ASSERT_EQ(zero.calls.size(), 1u);
  EXPECT_EQ(zero.calls[0].op, 'o') << "the open, and no read or close through handle 0";
}

TEST_F(Palette, NoMemoryForThePaletteGivesTheDefaultAndLeaksNothing) {
  files.files["a.PAL"] = test::paletteFile(channel(1), channel(2), channel(3));
  // Makes the next allocation fail; the 0 after the read switches this off again.
  kernelTestFailAllocation(1);
  palRead(&bitmap.desc, "a.cut", held);
  kernelTestFailAllocation(0);
  EXPECT_TRUE(hasDefaultPalette());
  expectBalanced();
}

TEST_F(Palette, WriterRefusalsOpenNothing) {
  io.failOpenNumber = 1;
  EXPECT_EQ(palWrite("a.cut", &bitmap.desc, held), ERROR_FILE_OPEN);
  EXPECT_EQ(io.writes, 0);
  EXPECT_EQ(io.closes, 0);
  int opens = io.opens;
  // The palette name of b.PAL is b.PAL itself, so the writer has to refuse before any open.
  EXPECT_EQ(palWrite("b.PAL", &bitmap.desc, held), ERROR_FILE_OPEN) << "would overwrite the image";
  // The name part is cut to 255 bytes, and 2 + 255 + 4 still exceeds the 259 characters a path may
  // have.
  EXPECT_EQ(palWrite(("d/" + std::string(300, 'n')).c_str(), &bitmap.desc, held), ERROR_FILE_OPEN);
  EXPECT_EQ(io.opens, opens);
  std::memset(bitmap.desc.palette, 0x77, 1024);
  palRead(&bitmap.desc, ("d/" + std::string(300, 'n')).c_str(), held);
  EXPECT_TRUE(hasDefaultPalette()) << "a name that does not fit is a file that cannot be opened";
}

TEST_F(Palette, AWriteThatFallsShortEndsTheWriterWithItsFileClosed) {
  // Inside the header, at its end, inside an entry, inside the padding, one byte short.
  for (int64_t budget : {0, 20, 40, 43, 510, 2047}) {
    // Without this, the size checked below could belong to the file of the round before.
    files.files.clear();
    io.writeBudget = budget;
    EXPECT_EQ(palWrite("a.cut", &bitmap.desc, held), ERROR_FILE_OPEN) << "budget " << budget;
    EXPECT_EQ(files.files.at("a.PAL").size(), static_cast<size_t>(budget));
    // The close comes last: after the short write nothing more is written.
    EXPECT_EQ(io.calls.back().op, 'c');
    EXPECT_EQ(files.openCount(), 0);
    expectBalanced();
  }
  io.writeBudget = 2048;
  EXPECT_EQ(palWrite("a.cut", &bitmap.desc, held), SUCCESS) << "the exact size fits";
}

}  // namespace
