// SPDX-License-Identifier: MIT
// The host library's own promises that the other suites lean on.

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

namespace {

// Checks the module loader's error report, the in-memory files and the counting wrapper. The file
// tests call through an IoTable and hand each function its own user word from that table.
TEST(Host, AModuleThatCannotBeLoadedSaysWhy) {
  FilterModule m;
  std::string error;
  EXPECT_FALSE(hostLoadModule("no-such-module-here", m, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(m.library, nullptr);
}

TEST(Host, MemoryFilesHonourTheOpenWords) {
  host::MemoryFiles files;
  IoTable t = files.table();
  EXPECT_EQ(t.open("x", 0, 0x100, t.openUser), -1);
  int32_t h = t.open("x", 0x102, 0x80, t.openUser);
  ASSERT_GT(h, 0);
  EXPECT_EQ(t.write(h, "abcd", 4, t.writeUser), 4);
  // Seeking past the end succeeds without growing the file: the read below still finds four bytes.
  EXPECT_EQ(t.seek(h, 10, 0, t.seekUser), 10);
  t.close(h, t.closeUser);
  int32_t r = t.open("x", 0, 0x100, t.openUser);
  // The handle was opened for reading, so the write stores nothing.
  EXPECT_EQ(t.write(r, "zz", 2, t.writeUser), 0);
  char buffer[8];
  EXPECT_EQ(t.read(r, buffer, 8, t.readUser), 4);
  t.close(r, t.closeUser);
  EXPECT_EQ(files.openCount(), 0);
}

TEST(Host, CountingIoShortensReadsAndFailsChosenOpens) {
  host::MemoryFiles files;
  files.files["x"] = std::vector<uint8_t>(10, 1);
  host::CountingIo io(files.table());
  io.failOpenNumber = 1;
  // A budget of 3 bytes turns three reads of 2 into 2, 1 and 0. The empty read still counts, as
  // does the failed open in opens.
  io.readBudget = 3;
  IoTable t = io.table();
  EXPECT_EQ(t.open("x", 0, 0x100, t.openUser), -1);
  int32_t h = t.open("x", 0, 0x100, t.openUser);
  char buffer[8];
  EXPECT_EQ(t.read(h, buffer, 2, t.readUser), 2);
  EXPECT_EQ(t.read(h, buffer, 2, t.readUser), 1);
  EXPECT_EQ(t.read(h, buffer, 2, t.readUser), 0);
  t.close(h, t.closeUser);
  EXPECT_EQ(io.opens, 2);
  EXPECT_EQ(io.failedOpens, 1);
  EXPECT_EQ(io.reads, 3);
  EXPECT_EQ(io.closedHandles, std::vector<int32_t>{h});
}

}  // namespace
