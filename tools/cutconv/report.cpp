// SPDX-License-Identifier: MIT
#include "tools/cutconv/report.h"

namespace cutconv {

// Appends errors, warnings and notes to one text, so they keep their call order; only an error
// marks the input failed.
void Report::error(const std::string& file, const std::string& reason) {
  failed_ = true;
  err_ += "cutconv: " + file + ": " + reason;
  // rfind from position 0 matches only a reason that begins with these words, not one mentioning
  // them later.
  if (besideOthers_ && reason.rfind("out of memory", 0) == 0)
    err_ += "; other jobs ran beside it: a lower -j leaves it more room";
  err_ += "\n";
}

void Report::warning(const std::string& file, const std::string& what) {
  err_ += "cutconv: " + file + ": warning: " + what + "\n";
}

void Report::note(const std::string& file, const std::string& what) {
  if (!quiet_) err_ += "cutconv: " + file + ": " + what + "\n";
}

}  // namespace cutconv
