// The Windows files' version resources, read back as Explorer and a host read them:
// through GetFileVersionInfoW.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/host/wide_text.h"

namespace {

std::wstring besideThisProgram(const std::wstring& name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full(path, length);
  return full.substr(0, full.find_last_of(L"\\/") + 1) + name;
}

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
    EXPECT_EQ(fixed->dwFileVersionMS,
              static_cast<DWORD>(CUT_VERSION_MAJOR << 16 | CUT_VERSION_MINOR))
        << name;
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(CUT_VERSION_PATCH << 16)) << name;
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS) << name;
    EXPECT_EQ(fixed->dwFileType, f.type) << name;
    EXPECT_EQ(stringValue(block, L"FileVersion"), CUT_VERSION) << name;
    EXPECT_EQ(stringValue(block, L"ProductVersion"), CUT_VERSION) << name;
    EXPECT_EQ(stringValue(block, L"ProductName"), "cutfilter") << name;
    EXPECT_EQ(stringValue(block, L"OriginalFilename"), name);
    EXPECT_EQ(stringValue(block, L"FileDescription"), f.description) << name;
  }
}

}  // namespace
