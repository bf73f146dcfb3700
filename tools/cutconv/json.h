// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace cutconv {

// text as a JSON string. Valid UTF-8 is kept; a byte that is not part of valid UTF-8
// (a Latin-1 file name, say) becomes \\u00XX of that byte, so the output is always
// valid JSON and valid UTF-8.
std::string jsonString(const std::string& text);

// A file name as the members of a JSON object: "file": the name as jsonString writes it,
// and, when the name is not valid UTF-8 (so that "file" cannot give it back), also
// "fileBytes": its bytes in lowercase hexadecimal, from which it can be opened again.
std::string jsonFileMembers(const std::string& name);

}  // namespace cutconv
