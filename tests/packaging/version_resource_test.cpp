// SPDX-License-Identifier: MIT
// The Windows files' version resources, read back as Explorer and a host read them:
// through GetFileVersionInfoW; and cutconv.exe's application manifest, as Windows
// finds it when it starts the program.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/host/wide_text.h"

namespace {

// Finds the built binaries in the directory of the running test program and compares what their
// resources say with the version macros of the build. The version test loads a file's whole
// version block into a vector, and the queries then return pointers into that vector, so it has to
// outlive them. The manifest test maps cutconv.exe as data and searches the manifest's text for
// the settings it must carry.
std::wstring besideThisProgram(const std::wstring& name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full(path, length);
  // Adding 1 keeps the separator; with no separator at all, npos + 1 wraps to 0 and the bare name
  // is left.
  return full.substr(0, full.find_last_of(L"\\/") + 1) + name;
}

// Looks only in the string table for US English in Unicode (0409, 04b0). A missing or empty string
// comes back as "", which then fails the comparison in the caller.
std::string stringValue(std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) return "";
  return host::utf8FromWide(static_cast<const wchar_t*>(value));
}

TEST(VersionResource, EachFileCarriesTheProjectsVersion) {
  struct File {
    const wchar_t* name;
    const char* description;
    DWORD type;  // what Explorer calls it: a program or a library
  };
  for (const File& f : {File{L"cutfilter.dll", "Dr. Halo CUT filter module", VFT_DLL},
                        File{L"imgkernel.dll", "Imaging kernel of the cutfilter toolkit", VFT_DLL},
                        File{L"cutconv.exe", "Inspect and convert Dr. Halo CUT images", VFT_APP}}) {
    const std::wstring path = besideThisProgram(f.name);
    const std::string name = host::utf8FromWide(f.name);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_NE(size, 0u) << name << " has no version resource";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data())) << name;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The major number sits in the high 16 bits and the minor in the low ones, so 1.2 would be
    // 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS,
              static_cast<DWORD>(CUT_VERSION_MAJOR << 16 | CUT_VERSION_MINOR))
        << name;
    // The patch number takes the high half; the low half, the build number, must be 0.
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(CUT_VERSION_PATCH << 16)) << name;
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS) << name;
    EXPECT_EQ(fixed->dwFileType, f.type) << name;
    EXPECT_EQ(stringValue(block, L"FileVersion"), CUT_VERSION) << name;
    EXPECT_EQ(stringValue(block, L"ProductVersion"), CUT_VERSION) << name;
    EXPECT_EQ(stringValue(block, L"ProductName"), "cutfilter") << name;
    EXPECT_EQ(stringValue(block, L"OriginalFilename"), name);
    EXPECT_EQ(stringValue(block, L"FileDescription"), f.description) << name;
    EXPECT_EQ(stringValue(block, L"LegalCopyright"), "Copyright (C) 2026 The cutfilter developers")
        << name;
  }
}

TEST(VersionResource, TheProgramDeclaresItsRightsPathsAndSystems) {
  const std::wstring path = besideThisProgram(L"cutconv.exe");
  // Mapped as data, the program's resources can be read without running any of its code.
  HMODULE program = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  // Type 24 is a manifest, and identifier 1 is the one Windows uses when it creates a process.
  HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
  // The bytes lie inside the mapped file, so they are copied before FreeLibrary unmaps it.
  const std::string manifest(bytes, SizeofResource(program, found));
  FreeLibrary(program);
  for (const char* part : {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
                           "WindowsSettings\">true</longPathAware>",
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",     // Windows 7
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",     // 8
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",     // 8.1
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {  // 10 and 11
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

}  // namespace
