// SPDX-License-Identifier: MIT
#pragma once

// A CUT file as decode, info and thumbnail read it: the image (a file, or standard input
// or a pipe read once), its header checked, the palette that goes with it, and the words
// for damage the codec library finds.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/cutcodec.h"
#include "tools/cutconv/cut_stream.h"
#include "tools/cutconv/folder_names.h"
#include "tools/cutconv/options.h"
#include "tools/cutconv/palette_file.h"
#include "tools/cutconv/report.h"

namespace cutconv {

// The palette a decode, info or thumbnail of an input reads: --palette, or the one
// found beside it (others: the spellings not chosen); an empty path when there is none.
struct PaletteChoice {
  std::string path;
  std::vector<std::string> others;
};
PaletteChoice paletteFor(const Options& options, const std::string& input, FolderNames& names);

// An image opened at its first row, and its palette.
struct CutSource {
  CutStream stream;
  uint16_t width = 0, height = 0;
  std::string palette;  // the palette file used, or empty
  PaletteState paletteState;
};

// Opens the image, judges the palette and reads the image's header. Empty, or why the
// input cannot be converted: it cannot be read, the palette the user named is not
// usable, or it is no CUT file.
std::string openSource(const Options& options, const std::string& input,
                       const PaletteChoice& palette, CutSource& source, Report& report);
// What to say of damage the library found in row of height rows, or of the read that
// failed there.
std::string damageText(CutDamage damage, uint32_t row, uint32_t height, const CutStream& stream);
// What decode says about a palette beside the image that is not what it should be.
void tellPalette(const CutSource& source, const std::string& input, Report& report);

}  // namespace cutconv
