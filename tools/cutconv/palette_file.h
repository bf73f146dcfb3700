#pragma once

// SPDX-License-Identifier: MIT
// The palette file beside a CUT image: where cutconv finds it, and what its bytes hold,
// as the codec library judges them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cutconv/folder_names.h"

namespace cutconv {

// The palette for image: the exact ".PAL" name first, else any spelling of the
// extension in another case (x.pal, x.Pal), in name order; for an image that is a
// symbolic link, the one beside the file it leads to (a pair lives together beside
// the pixels), and only when there is none there the one beside the link. Empty when
// there is none; others lists the spellings not chosen. Folders are listed through
// names, once each.
std::string findPalette(const std::string& image, std::vector<std::string>& others,
                        FolderNames& names);

struct PaletteState {
  enum Kind { kOk, kMissing, kDamaged, kShort, kUnreadable } kind = kMissing;
  std::string problem;       // what is wrong, in a few words to follow word()
  const char* word() const;  // "ok", "missing", "damaged", "short", "unreadable"
  // The picture's colours, blue, green, red, 0 each: the file's, with black for what a
  // short file lacks; the grey ramp when there is no usable file.
  std::array<uint8_t, 1024> colours{};
};

PaletteState inspectPalette(const std::string& path);

}  // namespace cutconv
