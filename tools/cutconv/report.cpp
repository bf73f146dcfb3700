#include "tools/cutconv/report.h"

namespace cutconv {

void Report::error(const std::string& file, const std::string& reason) {
  failed_ = true;
  err_ += "cutconv: " + file + ": " + reason + "\n";
}

void Report::warning(const std::string& file, const std::string& what) {
  err_ += "cutconv: " + file + ": warning: " + what + "\n";
}

void Report::note(const std::string& file, const std::string& what) {
  if (!quiet_) err_ += "cutconv: " + file + ": " + what + "\n";
}

}  // namespace cutconv
