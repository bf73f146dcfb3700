// SPDX-License-Identifier: MIT
#include "tools/cutconv/cut_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cutconv {

namespace {

// Big enough that a pipe is read in few calls, small enough that a seek over a row
// reads little it then drops.
constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

// Serves the codec library's reads and skips from one buffer that fill tops up from the file or
// pipe. The unread range and consumed_ must change together, because skip works out file positions
// from both. open comes first, as it sizes the buffer and decides whether seeking is allowed.
// Standard input is left open here because the stream does not own it.
CutStream::~CutStream() {
  if (owned_ && file_ != sys::kNoFile) sys::closeFile(file_);
}

std::string CutStream::open(const std::string& input) {
  if (input == "-") {
    file_ = sys::standardInput();
  } else {
    file_ = sys::openForReading(input);
    owned_ = true;
    if (file_ == sys::kNoFile) return std::string("cannot open (") + std::strerror(errno) + ")";
    const sys::PathInfo info = sys::pathInfo(input, true);
    seekable_ = info.isRegular;
    fileSize_ = info.size;
  }
  buffer_.resize(kBufferSize);
  return "";
}

// At least want unread bytes in the buffer, unless the data ends first.
bool CutStream::fill(size_t want) {
  if (end_ - begin_ >= want) return true;
  // Unread bytes move to the front to make room behind them; the two ranges can overlap, hence
  // memmove.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // want must not exceed the buffer's size: a full buffer would ask for 0 bytes, and the 0 that
  // came back would pass for the end of the data.
  while (!ended_ && end_ < want) {
    const long n = sys::readSome(file_, buffer_.data() + end_, buffer_.size() - end_);
    if (n <= 0) {
      ended_ = true;
      if (n < 0) readError_ = errno;
      break;
    }
    end_ += static_cast<size_t>(n);
    consumed_ += static_cast<uint64_t>(n);
  }
  return end_ - begin_ >= want;
}

size_t CutStream::peek(uint8_t* out, size_t count) {
  fill(count);
  const size_t n = std::min(count, end_ - begin_);
  std::memcpy(out, buffer_.data() + begin_, n);
  return n;
}

size_t CutStream::read(void* user, void* buffer, size_t count) {
  auto* stream = static_cast<CutStream*>(user);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    if (stream->begin_ == stream->end_ && !stream->fill(1)) break;
    const size_t n = std::min(count - done, stream->end_ - stream->begin_);
    std::memcpy(out + done, stream->buffer_.data() + stream->begin_, n);
    stream->begin_ += n;
    done += n;
  }
  return done;
}

int CutStream::skip(void* user, uint32_t count) {
  auto* stream = static_cast<CutStream*>(user);
  const size_t buffered = stream->end_ - stream->begin_;
  if (count <= buffered) {
    stream->begin_ += count;
    return 1;
  }
  if (stream->seekable_) {
    // The bytes must be in the file: a seek alone would go past its end.
    const uint64_t target = stream->consumed_ - buffered + count;
    if (target > stream->fileSize_ || !sys::seekTo(stream->file_, static_cast<int64_t>(target))) {
      return 0;
    }
    stream->begin_ = stream->end_ = 0;
    stream->consumed_ = target;
    return 1;
  }
  uint32_t left = count;
  while (left > 0) {
    if (stream->begin_ == stream->end_ && !stream->fill(1)) return 0;
    const size_t n = std::min<size_t>(left, stream->end_ - stream->begin_);
    stream->begin_ += n;
    left -= static_cast<uint32_t>(n);
  }
  return 1;
}

bool CutStream::restartAt(uint64_t offset) {
  if (!seekable_ || !sys::seekTo(file_, static_cast<int64_t>(offset))) return false;
  // The buffer holds bytes from the old position, and fill would read nothing more while ended_
  // stayed set.
  begin_ = end_ = 0;
  consumed_ = offset;
  ended_ = false;
  readError_ = 0;
  return true;
}

void CutStream::readToEnd(uint64_t bound) {
  while (!seekable_ && !ended_ && consumed_ < bound) {
    // Unread bytes are dropped because only their count matters here, so no row can be read from
    // the pipe afterwards.
    begin_ = end_ = 0;
    fill(static_cast<size_t>(std::min<uint64_t>(buffer_.size(), bound - consumed_)));
  }
}

}  // namespace cutconv
