// SPDX-License-Identifier: MIT
// decode: a CUT file and its palette to a PNG, row by row.

#include <string>
#include <vector>

#include "tools/cutconv/command_files.h"
#include "tools/cutconv/cut_to_png.h"
#include "tools/cutconv/one_input.h"

namespace cutconv {

bool decodeOne(const Options& options, const Input& in, Report& report) {
  const std::string& input = in.name;
  const std::string output = outputFor(options, input, Command::kDecode);
  CutSource cut;
  if (!openCut(options, input, in.palette, output, cut, report)) return false;
  const uint32_t width = cut.width, height = cut.height;
  OutputFile png(output);
  if (!png.create()) {
    report.error(output, png.error());
    return false;
  }
  PngWriter writer(png, options.pngLevel);
  const std::array<uint8_t, 1024>& palette = cut.paletteState.colours;
  std::string error;
  RowsRead rows = readRows(cut, [&](uint32_t index, const uint8_t* row) {
    if (index == 0 && !writer.begin(width, height, palette, error)) return false;
    return writer.writeRow(row, error);
  });
  const uint32_t delivered = rows.delivered;
  bool salvaged = false;
  // Salvage keeps the rows that came before the damage; when none came, there is
  // nothing to keep, and the file fails as it does without --salvage.
  if (rows.damage != CUT_SOUND && error.empty() && options.salvage && delivered > 0) {
    // The rows read before the damage, then index 0 for the rest.
    std::vector<uint8_t> blank(width, 0);
    for (uint32_t y = delivered; y < height && error.empty(); ++y)
      writer.writeRow(blank.data(), error);
    salvaged = error.empty();
    if (salvaged) rows = RowsRead{height, CUT_SOUND};
  }
  if (!commitPng(cut, rows, error, writer, png, input, report)) return false;
  if (salvaged) {
    report.warning(displayName(input), "rows " + std::to_string(delivered) + " to " +
                                           std::to_string(height - 1) + " of " +
                                           std::to_string(height) + " lost (damaged from row " +
                                           std::to_string(delivered) + "); salvaged the rest");
  }
  tellPalette(cut, input, report);
  return true;
}

}  // namespace cutconv
