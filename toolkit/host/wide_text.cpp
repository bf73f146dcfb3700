// SPDX-License-Identifier: MIT
#include "toolkit/host/wide_text.h"

#if defined(_WIN32)
#include <windows.h>

namespace host {

// The first conversion call gets no buffer and returns the length needed; the second fills a
// string of that size. The byte count is passed explicitly, so no terminator is counted.
std::wstring wideFromUtf8(const std::string& text) {
  // A length of zero is an error to the conversion call, so empty text returns before it.
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8FromWide(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace host
#endif
