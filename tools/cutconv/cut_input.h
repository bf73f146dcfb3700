#pragma once

// A CUT file as decode and info read it: the image under the module's name (a file, or
// standard input read whole), the palette that goes with it, and what to say of a file
// the module refuses.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cutconv/commands.h"
#include "tools/cutconv/folder_names.h"
#include "tools/cutconv/module_files.h"
#include "tools/cutconv/palette_file.h"
#include "tools/cutconv/report.h"

namespace cutconv {

// An image and its palette, bound to the module's names: a file, or standard input
// read whole, and the palette found beside it or named with --palette.
struct CutSource {
  // Standard input, or a pipe given by name: read whole, since the module opens the
  // image once for its size and again for its rows.
  bool inMemory = false;
  std::vector<uint8_t> standardInput;
  std::string palette;  // the palette file used, or empty
  PaletteState paletteState;
};

// A status of a request on the image, with what the table saw of its reads.
std::string imageStatusText(int32_t status, const ModuleFiles::Reads& reads);
// Where a load that delivered rows 0 to delivered - 1 of height found the damage.
std::string damageText(uint32_t delivered, uint32_t height, const ModuleFiles::Reads& reads);
// The palette a decode, info or thumbnail of an input reads: --palette, or the one
// found beside it (others: the spellings not chosen); an empty path when there is none.
struct PaletteChoice {
  std::string path;
  std::vector<std::string> others;
};
PaletteChoice paletteFor(const Options& options, const std::string& input, FolderNames& names);
// The image under the module's name: from memory when it was read whole, else the file.
void bindImage(ModuleFiles& files, const std::string& input, const CutSource& source);
// Binds the image and its palette. Empty, or why the input cannot be converted:
// standard input cannot be read, or the palette the user named is not usable.
std::string bindSource(const Options& options, const std::string& input,
                       const PaletteChoice& palette, ModuleFiles& files, CutSource& source,
                       Report& report);
// What decode says about a palette beside the image that is not what it should be.
void tellPalette(const CutSource& source, const std::string& input, Report& report);
// The start of a file the module refuses as a whole: a CUT header that --salvage can
// read past, or a reason it is no CUT file at all.
bool headerSize(const std::string& input, const CutSource& source, uint32_t& width,
                uint32_t& height, std::string& problem);

}  // namespace cutconv
