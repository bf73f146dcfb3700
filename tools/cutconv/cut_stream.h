// SPDX-License-Identifier: MIT
#pragma once

// The bytes of a CUT input as the codec library reads them: a file, or standard input or
// a pipe, through a buffer. A file's rows are passed over by seeking, so that walking the
// rows of a file of gigabytes reads only their length words; a pipe is read through once,
// from its start, and never held whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cutconv/system.h"

namespace cutconv {

class CutStream {
 public:
  CutStream() = default;
  CutStream(const CutStream&) = delete;
  CutStream& operator=(const CutStream&) = delete;
  ~CutStream();

  // "-" is standard input. Empty, or why the input cannot be read.
  std::string open(const std::string& input);
  // The first count bytes (fewer at the end of the data), read nothing past: the
  // header, or the signature of a file that is no CUT file. Only before any read.
  size_t peek(uint8_t* out, size_t count);
  // The library's read and skip, over the stream that user points to. A read that
  // fails ends the data, with errno kept for readError().
  static size_t read(void* user, void* buffer, size_t count);
  static int skip(void* user, uint32_t count);
  // A pipe's bytes are read on to its end, or to bound bytes in all: a stream that never
  // ends is read no further than a CUT file can be. A file's size is known already.
  void readToEnd(uint64_t bound);

  bool seekable() const { return seekable_; }
  // A file read again from its first byte past offset; false for a pipe, or a seek that
  // fails.
  bool restartAt(uint64_t offset);
  // A file's size, or for a pipe the bytes it gave so far.
  uint64_t size() const { return seekable_ ? fileSize_ : consumed_; }
  // errno of the read that ended the data, or 0 when the data really ended.
  int readError() const { return readError_; }

 private:
  bool fill(size_t want);

  sys::File file_ = sys::kNoFile;
  bool owned_ = false;     // closed at the end: not standard input
  bool seekable_ = false;  // a regular file
  uint64_t fileSize_ = 0;
  uint64_t consumed_ = 0;  // offset of the byte behind buffer_[end_ - 1]
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0, end_ = 0;  // the unread bytes are buffer_[begin_, end_)
  bool ended_ = false;
  int readError_ = 0;
};

}  // namespace cutconv
