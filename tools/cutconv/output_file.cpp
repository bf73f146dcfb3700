#include "tools/cutconv/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/cutconv/cleanup.h"
#include "tools/cutconv/outputs.h"

namespace cutconv {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

bool writeFully(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The rename is only lasting once the folder itself is on the disk; some file systems
// cannot sync a folder, and the data is in place either way.
void syncFolderOf(const std::string& path) {
  int fd = open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// A second name for the target's present file, so that it can be put back.
bool keepOld(const std::string& target, std::string& kept) {
  kept = temporarySibling(target);
  if (link(target.c_str(), kept.c_str()) == 0) {
    listTemporary(kept);
    return true;
  }
  return false;
}

// The file a write to path lands in: path itself, or the file a symbolic link names.
std::string throughLinks(const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create() {
  if (created() || failed()) return false;
  buffer_.reserve(kBufferSize);
  if (toStandardOutput()) {
    fd_ = 1;
    return true;
  }
  std::unique_lock<std::mutex> hold = holdCleanup();
  replaced_ = throughLinks(target_);
  temporary_ = temporarySibling(replaced_);
  fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    fail(errno);
    return false;
  }
  listTemporary(temporary_);
  listed_ = true;
  return true;
}

void OutputFile::fail(int error) {
  if (error_ == 0) error_ = error;
}

std::string OutputFile::error() const { return std::strerror(error_ != 0 ? error_ : EIO); }

bool OutputFile::flush() {
  if (!writeFully(fd_, buffer_.data(), buffer_.size())) {
    fail(errno);
    buffer_.clear();
    return false;
  }
  buffer_.clear();
  return true;
}

bool OutputFile::write(const void* bytes, size_t count) {
  if (fd_ < 0 || failed()) return false;
  const auto* in = static_cast<const uint8_t*>(bytes);
  if (buffer_.size() + count > kBufferSize && !flush()) return false;
  if (count >= kBufferSize) {
    if (!writeFully(fd_, in, count)) {
      fail(errno);
      return false;
    }
  } else {
    buffer_.insert(buffer_.end(), in, in + count);
  }
  written_ += count;
  return true;
}

bool OutputFile::finish() {
  if (fd_ < 0) return false;
  bool ok = !failed() && flush();
  if (toStandardOutput()) {
    // A pipe or terminal has nothing to sync, and standard output stays open.
    fd_ = -1;
    finished_ = true;
    return ok;
  }
  if (ok && fsync(fd_) != 0) {
    fail(errno);
    ok = false;
  }
  if (close(fd_) != 0 && ok) {
    fail(errno);
    ok = false;
  }
  fd_ = -1;
  finished_ = true;
  return ok;
}

void OutputFile::discard() {
  if (toStandardOutput()) return;
  std::unique_lock<std::mutex> hold = holdCleanup();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (listed_) {
    unlink(temporary_.c_str());
    unlistTemporary(temporary_);
    listed_ = false;
  }
}

bool OutputFile::commit(const std::vector<OutputFile*>& outputs, const OutputFile** failed,
                        std::string& error) {
  for (OutputFile* output : outputs) {
    if (output->toStandardOutput() && output->finished_ && !output->failed()) continue;
    if (!output->finished_ || output->failed() || !output->listed_) {
      *failed = output;
      error = output->error();
      return false;
    }
  }
  std::unique_lock<std::mutex> hold = holdCleanup();
  // What each replaced target was: a kept second name, or nothing when it was new.
  std::vector<std::string> kept;
  std::vector<bool> existed;
  size_t done = 0;
  int reason = 0;
  for (; done < outputs.size(); ++done) {
    OutputFile* output = outputs[done];
    if (output->toStandardOutput()) {
      kept.emplace_back();
      existed.push_back(true);
      continue;
    }
    struct stat old;
    bool had = lstat(output->replaced_.c_str(), &old) == 0;
    // A replaced file keeps who may read and write it.
    if (had) chmod(output->temporary_.c_str(), old.st_mode & 07777);
    std::string keep;
    // The last output needs no way back: nothing after it can fail.
    if (had && done + 1 < outputs.size() && !keepOld(output->replaced_, keep)) {
      reason = errno;
      break;
    }
    if (rename(output->temporary_.c_str(), output->replaced_.c_str()) != 0) {
      reason = errno;
      if (!keep.empty()) {
        unlink(keep.c_str());
        unlistTemporary(keep);
      }
      break;
    }
    unlistTemporary(output->temporary_);
    output->listed_ = false;
    kept.push_back(keep);
    existed.push_back(had);
  }
  if (done < outputs.size()) {
    error = std::strerror(reason);
    for (size_t i = done; i-- > 0;) {
      const std::string& target = outputs[i]->replaced_;
      bool back = true;
      if (!kept[i].empty()) {
        back = rename(kept[i].c_str(), target.c_str()) == 0;
        if (back) unlistTemporary(kept[i]);
      } else if (!existed[i]) {
        back = unlink(target.c_str()) == 0;
      }
      if (!back) {
        error += "; and " + outputs[i]->target_ + " could not be put back (" + std::strerror(errno) + ")";
        // The old file then lives on under its kept name only: keep it, and say where.
        if (!kept[i].empty()) {
          unlistTemporary(kept[i]);
          error += ", the old file is " + kept[i];
        }
      }
    }
    *failed = outputs[done];
    return false;
  }
  for (const std::string& keep : kept) {
    if (keep.empty()) continue;
    unlink(keep.c_str());
    unlistTemporary(keep);
  }
  for (OutputFile* output : outputs) {
    if (!output->toStandardOutput()) syncFolderOf(output->replaced_);
  }
  return true;
}

}  // namespace cutconv
