// SPDX-License-Identifier: MIT
#pragma once

// An output in the making. It is written to a temporary file in the target's folder,
// flushed to the disk and closed, and only then renamed over the target, so that the
// target is either the whole new file or what it was before. The temporary of a target
// that exists has its permissions, owner and group from the start; a target that is a
// symbolic link is written through to the file it names, and the link stays. A target
// that is a device or pipe (links followed), and the target "-", standard output, are
// written into as the bytes come: there is nothing to rename over. A terminal, which
// changes the bytes, and a folder are no targets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cutconv/byte_sink.h"
#include "tools/cutconv/system.h"

namespace cutconv {

class OutputFile : public ByteSink {
 public:
  explicit OutputFile(std::string target);
  ~OutputFile() override;  // a temporary that was not renamed into place is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary, or opens a target written in place; false with the reason
  // in error(). Once made, a later call only says so, so that a command can make its
  // outputs before the work and write them after.
  bool create();
  // Buffered; false once anything failed.
  bool write(const void* bytes, size_t count) override;
  // Flushes, syncs and closes the temporary, each step checked.
  bool finish() override;
  // Removes the temporary.
  void discard();

  const std::string& target() const { return target_; }
  bool toStandardOutput() const { return target_ == "-"; }
  // Written into as it comes, with no temporary: standard output, a device or a pipe.
  bool inPlace() const { return toStandardOutput() || inPlace_; }
  bool failed() const override { return error_ != 0; }
  // The system's reason for the first failure, as strerror words it.
  std::string error() const override;
  uint64_t size() const { return written_; }

  // Renames finished outputs over their targets, in order. When a later rename fails,
  // the targets already replaced get their old files back, so a group (an image and
  // its palette) is never left half new. False with the failing output in failed and
  // the reason in error.
  static bool commit(const std::vector<OutputFile*>& outputs, const OutputFile** failed,
                     std::string& error);
  // Syncs each folder that commits renamed into since the last call; a batch calls it
  // once, after its last commit and before it reports success.
  static void syncRenamedFolders();

 private:
  bool flush();
  void fail(int error);

  std::string target_, temporary_;
  std::string replaced_;  // the file the rename replaces: the target, or what its link names
  sys::File file_ = sys::kNoFile;
  bool finished_ = false;
  bool listed_ = false;
  bool inPlace_ = false;  // a device or pipe
  int error_ = 0;
  std::string message_;  // what error() says instead of the system's words, when set
  uint64_t written_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace cutconv
