#pragma once

#include <string>

namespace cutconv {

// text as a JSON string. Valid UTF-8 is kept; a byte that is not part of valid UTF-8
// (a Latin-1 file name, say) becomes \\u00XX of that byte, so the output is always
// valid JSON and valid UTF-8.
std::string jsonString(const std::string& text);

}  // namespace cutconv
