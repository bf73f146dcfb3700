// SPDX-License-Identifier: MIT
#include "tools/cutconv/palette_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec/cutcodec.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// The palette beside image itself, links not followed.
std::string paletteBeside(const std::string& image, std::vector<std::string>& others,
                          FolderNames& names) {
  // Cleared on each call, so others holds the spellings of one folder only, that of the last image
  // asked about.
  others.clear();
  const std::string exact = paletteOf(image);
  const std::string folder = parentOf(image);
  // An image given without a folder keeps its palettes bare too. For "x.cut", exact is "x.PAL",
  // and a listed name joined to the folder "." would never compare equal to it.
  const bool bare = fileName(image) == image;
  std::vector<std::string> found;
  for (const std::string& name : names.palettes(folder, fileName(withExtension(image, ""))))
    found.push_back(bare ? name : joinPath(folder, name));
  std::string chosen;
  // The second test asks the file system directly, for a palette that is there under the exact
  // name though the listing did not give that spelling.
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
  // Reached for a plain file, for a link that cannot be followed, and for one with no palette
  // beside its landing.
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

namespace {

// Turns the codec's red, green, blue triples into four-byte entries with blue first. Pure red, 255
// 0 0, becomes 0 0 255 0.
void toColours(const uint8_t (&rgb)[256][3], std::array<uint8_t, 1024>& colours) {
  for (size_t i = 0; i < 256; ++i) {
    colours[4 * i + 0] = rgb[i][2];
    colours[4 * i + 1] = rgb[i][1];
    colours[4 * i + 2] = rgb[i][0];
    colours[4 * i + 3] = 0;
  }
}

// The colours of a picture whose palette cannot be used.
PaletteState withoutColours(PaletteState::Kind kind, const std::string& problem) {
  // Failures in inspectPalette end here, so a caller gets usable colours even when the file gave
  // none, and kind and problem say why they are grey.
  PaletteState state;
  state.kind = kind;
  state.problem = problem;
  uint8_t grey[256][3];
  cutGreyPalette(grey);
  toColours(grey, state.colours);
  return state;
}

}  // namespace

PaletteState inspectPalette(const std::string& path) {
  if (path.empty())
    return withoutColours(PaletteState::kMissing, "no palette file beside the image");
  // Said before opening: Windows opens no folder, and would call it "Permission denied".
  if (sys::pathInfo(path, true).isFolder) {
    return withoutColours(PaletteState::kUnreadable, std::strerror(EISDIR));
  }
  sys::File file = sys::openForReading(path);
  if (file == sys::kNoFile) {
    // Only ENOENT counts as missing. A file that is there but may not be opened is unreadable.
    return withoutColours(errno == ENOENT ? PaletteState::kMissing : PaletteState::kUnreadable,
                          std::strerror(errno));
  }
  // Only the first 2048 bytes are a palette's; what lies past them is never read.
  uint8_t bytes[CUTCODEC_PALETTE_FILE_SIZE];
  size_t got = 0;
  // One read may bring fewer bytes than asked for, so reading goes on until the buffer is full or
  // the file ends.
  while (got < sizeof(bytes)) {
    long n = sys::readSome(file, bytes + got, sizeof(bytes) - got);
    if (n < 0) {
      // Saved first, since closing the file may set errno anew.
      int error = errno;
      sys::closeFile(file);
      return withoutColours(PaletteState::kUnreadable, std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  sys::closeFile(file);
  CutPalette palette;
  // The parser is told how many bytes were read, not the size of the buffer, whose tail is
  // uninitialised when the file is short.
  cutParsePalette(bytes, got, &palette);
  if (palette.state == CUT_PALETTE_DAMAGED) {
    return withoutColours(PaletteState::kDamaged, cutPaletteDamageText(palette.why));
  }
  PaletteState state;
  toColours(palette.rgb, state.colours);
  // A short palette is still used: its colours were taken above, and only the kind and the
  // problem, such as "16 of 256 colours", tell it from a whole one.
  if (palette.state == CUT_PALETTE_SHORT) {
    state.kind = PaletteState::kShort;
    state.problem = std::to_string(palette.entries) + " of 256 colours";
    return state;
  }
  state.kind = PaletteState::kOk;
  return state;
}

}  // namespace cutconv
