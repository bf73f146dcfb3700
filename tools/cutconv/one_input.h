// SPDX-License-Identifier: MIT
#pragma once

// What each command does with one input: true when it succeeded; what it has to say
// goes to the input's report.

#include <string>

#include "tools/cutconv/cut_input.h"
#include "tools/cutconv/folder_names.h"
#include "tools/cutconv/memory_budget.h"
#include "tools/cutconv/options.h"
#include "tools/cutconv/report.h"

namespace cutconv {

// One input of a batch, with what the batch found for it before it runs, and what the
// batch's inputs share.
struct Input {
  std::string name;       // as given; "-" is standard input
  PaletteChoice palette;  // decode, info, thumbnail: the palette it reads
  FolderNames* folders = nullptr;
  MemoryBudget* memory = nullptr;
};

bool infoOne(const Options& options, const Input& input, Report& report);
bool decodeOne(const Options& options, const Input& input, Report& report);
bool encodeOne(const Options& options, const Input& input, Report& report);
bool thumbnailOne(const Options& options, const Input& input, Report& report);

}  // namespace cutconv
