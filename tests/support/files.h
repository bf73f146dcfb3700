// SPDX-License-Identifier: MIT
#pragma once

// Whole files in and out, for tests on any machine.

#include <cstdint>
#include <string>
#include <vector>

namespace test {

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);

}  // namespace test
