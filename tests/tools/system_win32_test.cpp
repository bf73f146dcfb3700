// SPDX-License-Identifier: MIT
// The path form cutconv.exe hands Windows' wide file calls. Wine takes paths of any
// length in any form, so a run under Wine proves only the conversion, which is what
// this table holds; real Windows refuses 260 characters and more without it.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tools/cutconv/system.h"

namespace {

// Compares extendedPath with a table of path spellings, then uses its result to create, measure
// and remove a file under long folder names. Expected values for relative paths are built from the
// process's current folder, so the table holds wherever the test starts. The second test depends
// on its order: outer folder before inner, and removal from the inside out, because
// RemoveDirectoryW takes only empty folders.
std::wstring currentFolder() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buffer);
  return std::wstring(buffer, n);
}

std::wstring withSeparator(std::wstring folder) {
  if (folder.back() != L'\\') folder += L'\\';
  return folder;
}

TEST(ExtendedPath, EveryFormBecomesAbsoluteWithThePrefix) {
  const std::wstring here = withSeparator(currentFolder());
  // C:z.cut has no separator after the colon, so Windows resolves it against that drive's current
  // folder, not its root.
  const std::wstring drive = here.substr(0, 2);  // "C:"
  struct Case {
    std::string path;
    std::wstring expected;
  };
  for (const Case& c : {
           Case{"C:\\a\\b.cut", L"\\\\?\\C:\\a\\b.cut"},
           Case{"C:/a/b/../c.cut", L"\\\\?\\C:\\a\\c.cut"},
           Case{"C:\\a\\.\\b\\.\\c.cut", L"\\\\?\\C:\\a\\b\\c.cut"},
           Case{"x.cut", L"\\\\?\\" + here + L"x.cut"},
           Case{"sub/../y.cut", L"\\\\?\\" + here + L"y.cut"},
           Case{std::string(drive.begin(), drive.end()) + "z.cut", L"\\\\?\\" + here + L"z.cut"},
           Case{"\\\\server\\share\\x.cut", L"\\\\?\\UNC\\server\\share\\x.cut"},
           Case{"//server/share/d/../x.cut", L"\\\\?\\UNC\\server\\share\\x.cut"},
           Case{"\\\\?\\C:\\already\\..\\kept", L"\\\\?\\C:\\already\\..\\kept"},
           Case{"NUL", L"\\\\.\\NUL"},
       }) {
    EXPECT_EQ(cutconv::sys::extendedPath(c.path), c.expected) << c.path;
  }
}

TEST(ExtendedPath, APathPastTheOldLimitIsWrittenAndRead) {
  std::string folder = "long-path-test";
  CreateDirectoryW(cutconv::sys::extendedPath(folder).c_str(), nullptr);
  // 14 + 1 + 200 + 1 + 120 + 4 makes 340 characters before the prefix, yet no single name passes
  // 255.
  std::string path = folder + "\\" + std::string(200, 'a') + "\\" + std::string(120, 'b') + ".cut";
  ASSERT_GT(cutconv::sys::extendedPath(path).size(), 260u);
  CreateDirectoryW(cutconv::sys::extendedPath(folder + "\\" + std::string(200, 'a')).c_str(),
                   nullptr);
  cutconv::sys::File file = cutconv::sys::createNew(path);
  ASSERT_NE(file, cutconv::sys::kNoFile);
  ASSERT_TRUE(cutconv::sys::writeAll(file, "cut", 3));
  ASSERT_TRUE(cutconv::sys::closeFile(file));
  EXPECT_EQ(cutconv::sys::pathInfo(path, true).size, 3u);
  EXPECT_TRUE(cutconv::sys::removeFile(path));
  RemoveDirectoryW(cutconv::sys::extendedPath(folder + "\\" + std::string(200, 'a')).c_str());
  RemoveDirectoryW(cutconv::sys::extendedPath(folder).c_str());
}

}  // namespace
