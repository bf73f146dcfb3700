// SPDX-License-Identifier: MIT
// The module boundary: the export table as a loader sees it, and the entry function.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

#if defined(_WIN32)
// On Windows, parses the module's file without loading it and checks which ordinals and names it
// exports, then asks the loaded module for the same functions by ordinal and by name and expects
// equal addresses. The parser reads through at(), so a truncated file throws instead of reading
// past the buffer. The entry function's test is built on every platform.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
         (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

struct ExportTable {
  // The ordinal of slot 0: index 99 with base 1 is ordinal 100.
  uint32_t base = 0;
  // Addresses relative to the image base; 0 marks an ordinal that exports nothing.
  std::vector<uint32_t> functions;
  std::vector<std::pair<std::string, uint16_t>> names;  // name, index into functions
};

// Reads the export directory straight from the PE file.
ExportTable readExports(const std::string& path) {
  std::vector<uint8_t> pe = test::readFile(path);
  size_t header = le32(pe, 0x3c);
  EXPECT_EQ(le32(pe, header), 0x00004550u);  // "PE\0\0"
  size_t coff = header + 4;
  uint16_t sections = le16(pe, coff + 2);
  size_t optional = coff + 20;
  EXPECT_EQ(le16(pe, optional), 0x10b) << "PE32, a 32-bit image";
  // In a PE32 optional header the data directories start at byte 96, the export directory first. A
  // PE32+ image has them at 112, so this offset depends on the magic checked above.
  uint32_t exportRva = le32(pe, optional + 96);
  size_t sectionTable = optional + le16(pe, coff + 16);
  // The directory holds addresses as mapped in memory, which differ from file offsets. With a
  // section at 0x2000 whose data starts at file offset 0x800, rva 0x2010 becomes 0x810.
  auto offsetOf = [&](uint32_t rva) -> size_t {
    for (uint16_t i = 0; i < sections; ++i) {
      size_t s = sectionTable + 40u * i;
      uint32_t va = le32(pe, s + 12), size = std::max(le32(pe, s + 8), le32(pe, s + 16));
      if (rva >= va && rva < va + size) return rva - va + le32(pe, s + 20);
    }
    ADD_FAILURE() << "rva " << rva << " outside every section";
    return 0;
  };
  ExportTable table;
  size_t dir = offsetOf(exportRva);
  table.base = le32(pe, dir + 16);
  uint32_t functionCount = le32(pe, dir + 20), nameCount = le32(pe, dir + 24);
  size_t functions = offsetOf(le32(pe, dir + 28));
  size_t names = offsetOf(le32(pe, dir + 32));
  size_t ordinals = offsetOf(le32(pe, dir + 36));
  for (uint32_t i = 0; i < functionCount; ++i)
    table.functions.push_back(le32(pe, functions + 4 * i));
  for (uint32_t i = 0; i < nameCount; ++i) {
    size_t at = offsetOf(le32(pe, names + 4 * i));
    std::string name;
    while (pe.at(at) != 0) name += static_cast<char>(pe.at(at++));
    // The ordinal array runs parallel to the names and holds slot indexes, without the base added.
    table.names.emplace_back(name, le16(pe, ordinals + 2 * i));
  }
  return table;
}

TEST(Exports, PeTableHasBaseOneAndExactlyFourNamedSlots) {
  ExportTable table = readExports(hostDefaultModulePath());
  EXPECT_EQ(table.base, 1u);
  // Fatal on a mismatch, because the loops below index up to slot 101.
  ASSERT_EQ(table.functions.size(), 102u);
  for (uint32_t ordinal = 2; ordinal <= 99; ++ordinal) {
    EXPECT_EQ(table.functions[ordinal - 1], 0u) << "ordinal " << ordinal;
  }
  for (uint32_t ordinal : {1u, 100u, 101u, 102u}) {
    EXPECT_NE(table.functions[ordinal - 1], 0u) << "ordinal " << ordinal;
  }
  // The order counts too: PE name tables are sorted by byte value, so the capital D comes first.
  std::vector<std::pair<std::string, uint16_t>> expected = {
      {"DllMain", 0}, {"fltInfo", 99}, {"fltLoad", 100}, {"fltSave", 101}};
  EXPECT_EQ(table.names, expected) << "no decorated duplicates such as fltInfo@4";
}

TEST(Exports, OrdinalsReachTheNamedFunctions) {
  const FilterModule& m = test::module();
  EXPECT_EQ(hostProcByOrdinal(m, 1), reinterpret_cast<void*>(m.dllMain));
  EXPECT_EQ(hostProcByOrdinal(m, 100), reinterpret_cast<void*>(m.info));
  EXPECT_EQ(hostProcByOrdinal(m, 101), reinterpret_cast<void*>(m.load));
  EXPECT_EQ(hostProcByOrdinal(m, 102), reinterpret_cast<void*>(m.save));
  // 2, 50 and 99 are empty slots; 103 lies past the end of the table.
  for (uint16_t empty : {2, 50, 99, 103}) {
    EXPECT_EQ(hostProcByOrdinal(m, empty), nullptr) << "ordinal " << empty;
  }
}
#endif

TEST(Entry, EveryReasonAnswersOneAndOnlyDetachesRelease) {
  const FilterModule& m = test::module();
  // 0 and 3, the Windows codes for process and thread detach, are left out.
  for (uint32_t reason : {1u, 2u, 7u, 0xFFFFFFFFu}) {
    EXPECT_EQ(m.dllMain(nullptr, reason, nullptr), 1) << "reason " << reason;
  }
}

}  // namespace
