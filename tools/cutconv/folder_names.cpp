// SPDX-License-Identifier: MIT
#include "tools/cutconv/folder_names.h"

#include <algorithm>
#include <filesystem>

#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

constexpr size_t kExtensionSize = 4;  // ".PAL"

// The name with its extension in capitals, when that extension is ".PAL"; else empty.
std::string paletteKey(std::string name) {
  if (name.size() <= kExtensionSize) return "";
  for (size_t i = name.size() - kExtensionSize; i < name.size(); ++i) {
    char& c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return name.compare(name.size() - kExtensionSize, kExtensionSize, ".PAL") == 0 ? name : "";
}

}  // namespace

std::vector<std::string> FolderNames::palettes(const std::string& folder, const std::string& stem) {
  Listing* listing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Listing*& spelled = spellings_[folder];
    if (spelled == nullptr) {
      std::unique_ptr<Listing>& slot = folders_[sys::fileKey(folder)];
      if (!slot) slot = std::make_unique<Listing>();
      spelled = slot.get();
    }
    listing = spelled;
  }
  // Other folders are listed meanwhile; askers of this one wait for its listing.
  std::call_once(listing->listed, [&] {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(sys::fsPath(folder), ignored)) {
      std::string name = sys::fromFsPath(entry.path().filename());
      if (std::string key = paletteKey(name); !key.empty()) listing->byKey[key].push_back(name);
    }
    for (auto& [key, names] : listing->byKey) std::sort(names.begin(), names.end());
  });
  auto found = listing->byKey.find(stem + ".PAL");
  return found == listing->byKey.end() ? std::vector<std::string>{} : found->second;
}

}  // namespace cutconv
