// SPDX-License-Identifier: MIT
// The palette names of a batch's folders: one listing per folder, every spelling of a
// palette's name found. A folder that holds several spellings of one name is a Linux
// one: Windows' file systems keep one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tools/cutconv/folder_names.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderNames, AFolderIsListedOnceAndEverySpellingOfThePaletteFound) {
  const fs::path dir = fs::temp_directory_path() / ("folder-names-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const char* name : {"x.pal", "x.PAL", "x.Pal", "X.PAL", "x.cut", "xy.PAL", "x.PALE"})
    test::writeFile((dir / name).string(), {});
  cutconv::FolderNames names;
  EXPECT_EQ(names.palettes(dir.string(), "x"),
            (std::vector<std::string>{"x.PAL", "x.Pal", "x.pal"}));
  EXPECT_EQ(names.palettes(dir.string(), "X"), (std::vector<std::string>{"X.PAL"}));
  // A name made after the listing is not seen: the folder is not listed again.
  test::writeFile((dir / "y.PAL").string(), {});
  EXPECT_EQ(names.palettes(dir.string(), "y"), std::vector<std::string>{});
  EXPECT_EQ(names.palettes((dir / "." / "").string(), "y"), std::vector<std::string>{})
      << "another spelling of the folder";
  EXPECT_EQ(cutconv::FolderNames().palettes(dir.string(), "y"),
            (std::vector<std::string>{"y.PAL"}));
  EXPECT_EQ(names.palettes((dir / "missing").string(), "x"), std::vector<std::string>{});
  fs::remove_all(dir);
}

}  // namespace
