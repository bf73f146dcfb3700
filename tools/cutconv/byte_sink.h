// SPDX-License-Identifier: MIT
#pragma once

// Where a writer's bytes go: a file (OutputFile), or memory for a program that has no
// files to write, such as the web page.

#include <cstddef>
#include <string>

namespace cutconv {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False once anything failed.
  virtual bool write(const void* bytes, size_t count) = 0;
  // After the last write: the bytes where they go, or false.
  virtual bool finish() = 0;
  virtual bool failed() const = 0;
  // The reason of the first failure, in words.
  virtual std::string error() const = 0;
};

}  // namespace cutconv
