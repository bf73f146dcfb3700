// SPDX-License-Identifier: MIT
#pragma once

// CUT files of 2 GiB and more, up to the largest the format holds (65535 rows of 65535
// packed bytes, 4 GiB and 5 bytes), written sparse so that they cost a few hundred
// MiB of disk at most.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace sparse_cut {

using Bytes = std::vector<uint8_t>;

inline constexpr uint64_t kRowBytes = 2 + 65535;

inline uint64_t sparseCutSize(uint32_t height) { return 6 + height * kRowBytes; }

// The last bytes of row k: a literal of three pixels and the end marker. Every byte of
// the row before them is 0, a packet of no pixels: the file's holes.
inline Bytes rowEnd(uint32_t k) { return {3, static_cast<uint8_t>(k), 1, 2, 0}; }

// A CUT of width 3 and height rows, each 65535 packed bytes long. Empty, or why the
// file system cannot hold it (the test is then skipped).
inline std::string writeSparseCut(const std::string& path, uint32_t height) {
  struct statvfs disk {};
  const uint64_t written = height * uint64_t{8192};  // a block or two around each row's end
  if (statvfs(std::filesystem::path(path).parent_path().c_str(), &disk) == 0 &&
      static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < 2 * written) {
    return "less than " + std::to_string(2 * written >> 20) + " MiB free";
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return std::strerror(errno);
  bool ok = ftruncate(fd, static_cast<off_t>(sparseCutSize(height))) == 0;
  std::string why =
      ok ? "" : std::string("no file of this size here (") + std::strerror(errno) + ")";
  const Bytes header{
      3, 0, static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, 0, 0xFF, 0xFF};
  ok = ok && pwrite(fd, header.data(), header.size(), 0) == 8;
  for (uint32_t k = 0; ok && k < height; ++k) {
    Bytes bytes = rowEnd(k);
    if (k + 1 < height) bytes.insert(bytes.end(), {0xFF, 0xFF});  // the next row's length
    const auto at = static_cast<off_t>(6 + (k + 1) * kRowBytes - 5);
    ok = pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  }
  if (!ok && why.empty()) why = std::string("cannot write it (") + std::strerror(errno) + ")";
  close(fd);
  if (!why.empty()) unlink(path.c_str());
  return why;
}

}  // namespace sparse_cut
