// SPDX-License-Identifier: MIT
#pragma once

// A command's input and output names, and the checks made before anything is read or
// written.

#include <string>

#include "tools/cutconv/options.h"

namespace cutconv {

// How reports name an input.
std::string displayName(const std::string& input);
// Where the output of input goes: -o as a file for one input, as a folder for any
// number; by default beside the input.
std::string outputFor(const Options& options, const std::string& input, Command command);
// What keeps an input from being read: it cannot be opened, or it is a folder.
std::string inputProblem(const std::string& input);
// Empty, or why input cannot become output (and, for encode, its palette file): the
// input cannot be read, the output's folder is missing, the output would be its own
// palette file, or a file is there and --force was not given (a device or pipe is no
// file to keep).
std::string checkOutput(const Options& options, const std::string& input, const std::string& output,
                        const std::string& palette);

}  // namespace cutconv
