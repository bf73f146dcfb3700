// SPDX-License-Identifier: MIT
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace test {

// Moves whole files as raw bytes without reporting errors: a file that cannot be opened reads as
// empty, and a failed write is silent.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Tries to open the file for reading, so one that exists but cannot be read counts as missing.
bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace test
