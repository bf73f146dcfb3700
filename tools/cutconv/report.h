// SPDX-License-Identifier: MIT
#pragma once

// What cutconv has to say about one input, kept until it is that input's turn: files
// converted at once still report in the order they were given.

#include <string>

namespace cutconv {

class Report {
 public:
  // besideOthers: the input runs while others do, which an "out of memory" then says.
  explicit Report(bool quiet, bool besideOthers = false)
      : quiet_(quiet), besideOthers_(besideOthers) {}

  // "cutconv: FILE: reason"; the input counts as failed.
  void error(const std::string& file, const std::string& reason);
  // "cutconv: FILE: warning: what", even with -q.
  void warning(const std::string& file, const std::string& what);
  // "cutconv: FILE: what", unless -q.
  void note(const std::string& file, const std::string& what);
  // A line for standard output (info).
  void output(const std::string& line) { out_ += line + "\n"; }

  bool failed() const { return failed_; }
  const std::string& errText() const { return err_; }
  const std::string& outText() const { return out_; }

 private:
  bool quiet_, besideOthers_;
  bool failed_ = false;
  std::string err_, out_;
};

}  // namespace cutconv
