#include "tools/cutconv/palette_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec/pal_layout.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// Bytes a palette file needs to hold the entries its header promises: the end of its
// last entry, by the block walk the module's reader makes.
uint32_t bytesFor(uint32_t entries) {
  uint32_t position = PalHeader::kSize, end = PalHeader::kSize;
  palWalkEntries(
      [&](uint32_t index) {
        position += PalEntry::kSize;
        if (index < entries) end = position;
      },
      [&] { ++position; });
  return end;
}

// The palette beside image itself, links not followed.
std::string paletteBeside(const std::string& image, std::vector<std::string>& others,
                          FolderNames& names) {
  others.clear();
  const std::string exact = paletteOf(image);
  const std::string folder = parentOf(image);
  const bool bare = fileName(image) == image;
  std::vector<std::string> found;
  for (const std::string& name : names.palettes(folder, fileName(withExtension(image, ""))))
    found.push_back(bare ? name : joinPath(folder, name));
  std::string chosen;
  if (std::find(found.begin(), found.end(), exact) != found.end() || exists(exact)) {
    chosen = exact;
  } else if (!found.empty()) {
    chosen = found.front();
  }
  // Where names are the same in any case (Windows), the exact name is the file listed
  // under another spelling, and no other file.
  const std::string chosenKey = chosen.empty() ? "" : sys::fileKey(chosen);
  for (const std::string& f : found) {
    if (f != chosen && sys::fileKey(f) != chosenKey) others.push_back(f);
  }
  return chosen;
}

}  // namespace

std::string findPalette(const std::string& image, std::vector<std::string>& others,
                        FolderNames& names) {
  std::string landing;
  if (sys::pathInfo(image, false).isLink && throughLinks(image, landing) && landing != image) {
    if (std::string beside = paletteBeside(landing, others, names); !beside.empty()) return beside;
  }
  return paletteBeside(image, others, names);
}

const char* PaletteState::word() const {
  switch (kind) {
    case kOk:
      return "ok";
    case kMissing:
      return "missing";
    case kDamaged:
      return "damaged";
    case kShort:
      return "short";
    case kUnreadable:
      return "unreadable";
  }
  return "?";
}

PaletteState inspectPalette(const std::string& path) {
  PaletteState state;
  if (path.empty()) {
    state.problem = "no palette file beside the image";
    return state;
  }
  // Said before opening: Windows opens no folder, and would call it "Permission denied".
  if (sys::pathInfo(path, true).isFolder) {
    state.kind = PaletteState::kUnreadable;
    state.problem = std::strerror(EISDIR);
    return state;
  }
  sys::File file = sys::openForReading(path);
  if (file == sys::kNoFile) {
    state.kind = errno == ENOENT ? PaletteState::kMissing : PaletteState::kUnreadable;
    state.problem = std::strerror(errno);
    return state;
  }
  std::vector<uint8_t> bytes(4096);
  size_t got = 0;
  for (;;) {
    long n = sys::readSome(file, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      int error = errno;
      sys::closeFile(file);
      state.kind = PaletteState::kUnreadable;
      state.problem = std::strerror(error);
      return state;
    }
    if (n == 0 || got + static_cast<size_t>(n) == bytes.size()) {
      got += static_cast<size_t>(n);
      break;
    }
    got += static_cast<size_t>(n);
  }
  sys::closeFile(file);
  if (got < PalHeader::kTestedBytes || bytes[0] != 0x41 || bytes[1] != 0x48 || bytes[6] != 10 ||
      bytes[7] != 0) {
    state.kind = PaletteState::kDamaged;
    state.problem = "bad header";
    return state;
  }
  uint32_t largest = got >= 14 ? static_cast<uint32_t>(bytes[12] | bytes[13] << 8) : 255;
  uint32_t entries = std::min<uint32_t>(largest, PalEntry::kCount - 1) + 1;
  uint32_t needed = bytesFor(entries);
  if (got < needed) {
    uint32_t whole = (needed + kPalBlockSize - 1) / kPalBlockSize * kPalBlockSize;
    state.kind = PaletteState::kShort;
    state.problem = std::to_string(got) + " of " + std::to_string(whole) + " bytes";
    return state;
  }
  state.kind = PaletteState::kOk;
  return state;
}

}  // namespace cutconv
