#pragma once

// The palette file beside a CUT image, as cutconv finds and judges it: the module reads
// whatever it is given and says nothing, so cutconv looks at the file itself.

#include <string>
#include <vector>

namespace cutconv {

// The palette for image: the exact ".PAL" name first, else any spelling of the
// extension in another case (x.pal, x.Pal), in name order. Empty when there is none;
// others lists the spellings not chosen.
std::string findPalette(const std::string& image, std::vector<std::string>& others);

struct PaletteState {
  enum Kind { kOk, kMissing, kDamaged, kShort, kUnreadable } kind = kMissing;
  std::string problem;       // what is wrong, in a few words to follow word()
  const char* word() const;  // "ok", "missing", "damaged", "short", "unreadable"
};

PaletteState inspectPalette(const std::string& path);

}  // namespace cutconv
