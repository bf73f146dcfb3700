// SPDX-License-Identifier: MIT
#pragma once

// UTF-8 and the wide text of Windows' own calls, both ways: paths and messages are
// UTF-8 everywhere else, so that names the ANSI code page cannot spell still work.

#if defined(_WIN32)
#include <string>

namespace host {

std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);

}  // namespace host
#endif
