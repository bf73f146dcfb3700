// SPDX-License-Identifier: MIT
#pragma once

// The palette names of folders, for a batch whose inputs share folders: each folder is
// listed once, the first time one of its names is asked for, and kept for the batch, so
// that a folder of n pictures costs one listing, not n. Safe to share between threads.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cutconv {

class FolderNames {
 public:
  // The names in folder that are stem followed by ".PAL" in any case, sorted. A folder
  // that cannot be listed has none.
  std::vector<std::string> palettes(const std::string& folder, const std::string& stem);

 private:
  struct Listing {
    std::once_flag listed;
    // By the name with ".PAL" written in capitals: every spelling there is of it.
    std::unordered_map<std::string, std::vector<std::string>> byKey;
  };
  std::mutex mutex_;
  // By the folder's key, so that two spellings of one folder share its listing, and by
  // each spelling asked for, so that the key is worked out once per spelling.
  std::map<std::string, std::unique_ptr<Listing>> folders_;
  std::map<std::string, Listing*> spellings_;
};

}  // namespace cutconv
