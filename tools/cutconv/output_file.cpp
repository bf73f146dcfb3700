// SPDX-License-Identifier: MIT
#include "tools/cutconv/output_file.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "tools/cutconv/cleanup.h"
#include "tools/cutconv/paths.h"

namespace cutconv {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

std::mutex renamedFoldersLock;
std::set<std::string> renamedFolders;

// A second name for the target's present file, so that it can be put back.
bool keepOld(const std::string& target, std::string& kept) {
  kept = temporarySibling(target);
  if (sys::hardLink(target, kept)) {
    listTemporary(kept);
    return true;
  }
  return false;
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create() {
  if (file_ != sys::kNoFile) return true;
  if (finished_ || failed()) return false;
  buffer_.reserve(kBufferSize);
  if (toStandardOutput()) {
    file_ = sys::standardOutput();
    return true;
  }
  // What a write meets there, every link followed, the system's own too (/dev/stderr
  // leads to whatever standard error is).
  const sys::PathInfo there = sys::pathInfo(target_, true);
  if (there.isFolder) {
    fail(EISDIR);
    message_ = "is a folder; an output must be a file";
    return false;
  }
  if (there.exists && !there.isRegular) {
    // A device or pipe takes the bytes as they come, as cp writes them: renaming a file
    // over it would put a file where the device was, and a pipe's reader would wait
    // for ever. Its open may wait for a reader, so the cleanup is not held off.
    file_ = sys::openInPlace(target_);
    const int error = errno;
    if (sys::isTerminalDevice(file_, target_)) {
      if (file_ != sys::kNoFile) sys::closeFile(file_);
      file_ = sys::kNoFile;
      fail(EIO);
      message_ = "is a terminal, which changes the bytes it is given; not writing a picture there";
      return false;
    }
    if (file_ == sys::kNoFile) {
      fail(error);
      return false;
    }
    inPlace_ = true;
    return true;
  }
  CleanupHold hold = holdCleanup();
  if (!throughLinks(target_, replaced_)) {
    fail(errno);
    return false;
  }
  if (replaced_ != target_ && !isFolder(parentOf(replaced_))) {
    fail(ENOENT);
    message_ =
        "it links to " + replaced_ + ", whose folder " + parentOf(replaced_) + " does not exist";
    return false;
  }
  temporary_ = temporarySibling(replaced_);
  file_ = sys::createNew(temporary_, there.exists ? &there : nullptr);
  if (file_ == sys::kNoFile) {
    const int error = errno;
    fail(error);
    message_ = "cannot create a file in the output folder " + parentOf(replaced_) + " (" +
               std::strerror(error) + ")";
    return false;
  }
  listTemporary(temporary_);
  listed_ = true;
  return true;
}

void OutputFile::fail(int error) {
  if (error_ == 0) error_ = error;
}

std::string OutputFile::error() const {
  return !message_.empty() ? message_ : std::strerror(error_ != 0 ? error_ : EIO);
}

bool OutputFile::flush() {
  if (!sys::writeAll(file_, buffer_.data(), buffer_.size())) {
    fail(errno);
    buffer_.clear();
    return false;
  }
  buffer_.clear();
  return true;
}

bool OutputFile::write(const void* bytes, size_t count) {
  if (file_ == sys::kNoFile || failed()) return false;
  const auto* in = static_cast<const uint8_t*>(bytes);
  if (buffer_.size() + count > kBufferSize && !flush()) return false;
  if (count >= kBufferSize) {
    if (!sys::writeAll(file_, in, count)) {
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
  if (file_ == sys::kNoFile) return false;
  bool ok = !failed() && flush();
  if (toStandardOutput()) {
    // A pipe or terminal has nothing to sync, and standard output stays open.
    file_ = sys::kNoFile;
    finished_ = true;
    return ok;
  }
  // Nor has a device or pipe opened in place: it took the bytes as they came.
  if (ok && !inPlace_ && !sys::syncToDisk(file_)) {
    fail(errno);
    ok = false;
  }
  if (!sys::closeFile(file_) && ok) {
    fail(errno);
    ok = false;
  }
  file_ = sys::kNoFile;
  finished_ = true;
  return ok;
}

void OutputFile::discard() {
  if (toStandardOutput()) return;
  CleanupHold hold = holdCleanup();
  if (file_ != sys::kNoFile) sys::closeFile(file_);
  file_ = sys::kNoFile;
  if (listed_) {
    sys::removeFile(temporary_);
    unlistTemporary(temporary_);
    listed_ = false;
  }
}

bool OutputFile::commit(const std::vector<OutputFile*>& outputs, const OutputFile** failed,
                        std::string& error) {
  for (OutputFile* output : outputs) {
    if (output->inPlace() && output->finished_ && !output->failed()) continue;
    if (!output->finished_ || output->failed() || !output->listed_) {
      *failed = output;
      error = output->error();
      return false;
    }
  }
  CleanupHold hold = holdCleanup();
  // What each replaced target was: a kept second name, or nothing when it was new.
  std::vector<std::string> kept;
  std::vector<bool> existed;
  size_t done = 0;
  int reason = 0;
  for (; done < outputs.size(); ++done) {
    OutputFile* output = outputs[done];
    if (output->inPlace()) {
      kept.emplace_back();
      existed.push_back(true);
      continue;
    }
    bool had = sys::pathInfo(output->replaced_, false).exists;
    std::string keep;
    // The last output needs no way back: nothing after it can fail.
    if (had && done + 1 < outputs.size() && !keepOld(output->replaced_, keep)) {
      reason = errno;
      break;
    }
    if (!sys::replaceFile(output->temporary_, output->replaced_)) {
      reason = errno;
      if (!keep.empty()) {
        sys::removeFile(keep);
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
        back = sys::replaceFile(kept[i], target);
        if (back) unlistTemporary(kept[i]);
      } else if (!existed[i]) {
        back = sys::removeFile(target);
      }
      if (!back) {
        error += "; and " + outputs[i]->target_ + " could not be put back (" +
                 std::strerror(errno) + ")";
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
    sys::removeFile(keep);
    unlistTemporary(keep);
  }
  // The renames last once their folders are on the disk: one sync per folder, for the
  // whole batch, before cutconv says it succeeded (syncRenamedFolders).
  std::lock_guard<std::mutex> folders(renamedFoldersLock);
  for (OutputFile* output : outputs) {
    if (!output->inPlace()) renamedFolders.insert(parentOf(output->replaced_));
  }
  return true;
}

void OutputFile::syncRenamedFolders() {
  std::set<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(renamedFoldersLock);
    folders.swap(renamedFolders);
  }
  for (const std::string& folder : folders) sys::syncFolder(folder);
}

}  // namespace cutconv
