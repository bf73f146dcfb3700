// SPDX-License-Identifier: MIT
// thumbnail: a CUT file and its palette, shrunk to fit a square, as an RGB PNG, row by
// row. Its output is a file a desktop's thumbnailer made for it, so it is replaced.
// Without the picture's colours there is no thumbnail: a thumbnailer in a sandbox sees
// the CUT file alone, and a grey picture it got would be kept as the file's look.

#include <string>

#include "tools/cutconv/command_files.h"
#include "tools/cutconv/cut_to_png.h"
#include "tools/cutconv/one_input.h"
#include "tools/cutconv/thumbnail_scaler.h"

namespace cutconv {

bool thumbnailOne(const Options& options, const Input& in, Report& report) {
  const std::string& input = in.name;
  CutSource cut;
  if (!openCut(options, input, in.palette, options.output, cut, report)) return false;
  const PaletteState& state = cut.paletteState;
  if (state.kind == PaletteState::kMissing) {
    report.error(displayName(input),
                 "no palette file beside it; no thumbnail without the picture's colours "
                 "(--palette names one)");
    return false;
  }
  if (state.kind != PaletteState::kOk && state.kind != PaletteState::kShort) {
    report.error(cut.palette, std::string(state.word()) + " (" + state.problem +
                                  "); no thumbnail without the picture's colours");
    return false;
  }
  OutputFile png(options.output);
  if (!png.create()) {
    report.error(options.output, png.error());
    return false;
  }
  ThumbnailScaler scaler(cut.width, cut.height, options.thumbnailSize);
  PngWriter writer(png, options.pngLevel);
  std::string error;
  const RowsRead rows = readRows(cut, [&](uint32_t index, const uint8_t* row) {
    if (index == 0 && !writer.beginRgb(scaler.width(), scaler.height(), error)) return false;
    return scaler.addRow(index, row, state.colours,
                         [&](const uint8_t* rgb) { return writer.writeRow(rgb, error); });
  });
  if (!commitPng(cut, rows, error, writer, png, input, report)) return false;
  tellPalette(cut, input, report);
  return true;
}

}  // namespace cutconv
