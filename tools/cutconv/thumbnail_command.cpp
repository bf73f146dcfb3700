// thumbnail: a CUT file and its palette, shrunk to fit a square, as an RGB PNG, row by
// row. Its output is a file a desktop's thumbnailer made for it, so it is replaced.
// Without the picture's colours there is no thumbnail: a thumbnailer in a sandbox sees
// the CUT file alone, and a grey picture it got would be kept as the file's look.

#include <array>
#include <string>

#include "toolkit/host/images.h"
#include "tools/cutconv/command_files.h"
#include "tools/cutconv/cut_to_png.h"
#include "tools/cutconv/one_input.h"
#include "tools/cutconv/thumbnail_scaler.h"

namespace cutconv {

bool thumbnailOne(const FilterModule& filter, const Options& options, const Input& in,
                  Report& report) {
  const std::string& input = in.name;
  CutToPng cut;
  if (!openCut(filter, options, input, in.palette, options.output, cut, report)) return false;
  const PaletteState& state = cut.source.paletteState;
  if (state.kind == PaletteState::kMissing) {
    report.error(displayName(input),
                 "no palette file beside it; no thumbnail without the picture's colours "
                 "(--palette names one)");
    return false;
  }
  if (state.kind != PaletteState::kOk && state.kind != PaletteState::kShort) {
    report.error(cut.source.palette, std::string(state.word()) + " (" + state.problem +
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
  std::array<uint8_t, 1024> palette{};
  std::string error;
  uint32_t delivered = 0;
  int32_t status = host::loadRows(
      filter, kImageKey, cut.files.table(), cut.width, cut.height, palette,
      [&](uint32_t index, const uint8_t* row) {
        if (index != delivered) return false;
        if (index == 0 && !writer.beginRgb(scaler.width(), scaler.height(), error)) return false;
        ++delivered;
        return scaler.addRow(index, row, palette,
                             [&](const uint8_t* rgb) { return writer.writeRow(rgb, error); });
      });
  if (!commitPng(cut, status, error, delivered, writer, png, input, report)) return false;
  tellPalette(cut.source, input, report);
  return true;
}

}  // namespace cutconv
