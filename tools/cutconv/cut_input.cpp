// SPDX-License-Identifier: MIT
#include "tools/cutconv/cut_input.h"

#include <cstring>

#include "tools/cutconv/command_files.h"

namespace cutconv {

// Finds the palette for an input, opens the image and checks its header before any row is read,
// and words what went wrong. The choice made by paletteFor goes into openSource, which fills the
// CutSource that tellPalette later reads. A --palette wins without a search of the folder, and
// standard input has no folder to search, so without --palette its path stays empty.
PaletteChoice paletteFor(const Options& options, const std::string& input, FolderNames& names) {
  PaletteChoice choice;
  if (!options.palette.empty()) {
    choice.path = options.palette;
  } else if (input != "-") {
    choice.path = findPalette(input, choice.others, names);
  }
  return choice;
}

std::string openSource(const Options& options, const std::string& input,
                       const PaletteChoice& palette, CutSource& source, Report& report) {
  if (std::string problem = source.stream.open(input); !problem.empty()) return problem;
  source.palette = palette.path;
  if (!source.palette.empty() && !palette.others.empty()) {
    report.note(displayName(input),
                "palette " + source.palette + " chosen over " + palette.others.front());
  }
  source.paletteState = inspectPalette(source.palette);
  const PaletteState& state = source.paletteState;
  // A palette the user named must be fully sound, so even a short one stops the conversion here;
  // one found beside the image is left to tellPalette.
  if (!options.palette.empty() && state.kind != PaletteState::kOk)
    return "the palette " + options.palette + " is " + state.word() + " (" + state.problem + ")";

  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  uint8_t head[8];
  // Peeked bytes stay unread, so the header read below still starts at byte 0. A file of fewer
  // than 8 bytes cannot match and goes on to the header check.
  const size_t got = source.stream.peek(head, sizeof(head));
  if (got == sizeof(head) && std::memcmp(head, kPngSignature, sizeof(head)) == 0)
    return "is a PNG file, not a CUT file (encode makes a CUT file from it)";
  uint8_t header[6];
  if (cutReadHeader(CutStream::read, &source.stream, header, &source.width, &source.height) !=
      CUT_SOUND) {
    // A failed read also leaves the header unsound, so the stream's kept errno is asked for before
    // the file is blamed.
    if (int error = source.stream.readError(); error != 0)
      return std::string("cannot read (") + std::strerror(error) + ")";
    return cutDamageText(CUT_DAMAGE_BAD_HEADER);
  }
  return "";
}

// Since rows count from 0, row is also the number of rows before the damage: at row 5, rows 0 to 4
// can be salvaged.
std::string damageText(CutDamage damage, uint32_t row, uint32_t height, const CutStream& stream) {
  if (damage == CUT_DAMAGE_FILE_ENDS && stream.readError() != 0)
    return "cannot read row " + std::to_string(row) + " (" + std::strerror(stream.readError()) +
           ")";
  return "damaged in row " + std::to_string(row) + " of " + std::to_string(height) + ": " +
         cutDamageText(damage) +
         (row > 0 ? " (--salvage keeps the rows before it)" : " (no row before it to salvage)");
}

void tellPalette(const CutSource& source, const std::string& input, Report& report) {
  const PaletteState& state = source.paletteState;
  if (state.kind == PaletteState::kOk) return;
  if (source.palette.empty()) {
    report.note(displayName(input),
                "no palette file beside it; decoded with the default grey palette");
    return;
  }
  std::string said = std::string(state.word()) + " (" + state.problem + ")";
  report.warning(source.palette, state.kind == PaletteState::kShort
                                     ? said + "; the colours it lacks are black"
                                     : said + "; using the grey palette");
}

}  // namespace cutconv
