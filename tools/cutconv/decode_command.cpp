// decode: a CUT file and its palette to a PNG, row by row.

#include <array>
#include <string>
#include <vector>

#include "include/cutfilter.h"
#include "toolkit/host/images.h"
#include "tools/cutconv/command_files.h"
#include "tools/cutconv/cut_to_png.h"
#include "tools/cutconv/one_input.h"

namespace cutconv {

bool decodeOne(const FilterModule& filter, const Options& options, const Input& in,
               Report& report) {
  const std::string& input = in.name;
  const std::string output = outputFor(options, input, Command::kDecode);
  CutToPng cut;
  if (!openCut(filter, options, input, in.palette, output, cut, report)) return false;
  const uint32_t width = cut.width, height = cut.height;
  OutputFile png(output);
  if (!png.create()) {
    report.error(output, png.error());
    return false;
  }
  PngWriter writer(png, options.pngLevel);
  std::array<uint8_t, 1024> palette{};
  std::string error;
  uint32_t delivered = 0;
  int32_t status = host::loadRows(filter, kImageKey, cut.files.table(), width, height, palette,
                                  [&](uint32_t index, const uint8_t* row) {
                                    if (index != delivered) return false;
                                    if (index == 0 && !writer.begin(width, height, palette, error))
                                      return false;
                                    ++delivered;
                                    return writer.writeRow(row, error);
                                  });
  bool salvaged = false;
  // Salvage keeps the rows that came before the damage; when none came, there is
  // nothing to keep, and the file fails as it does without --salvage.
  if (status != CUT_SUCCESS && error.empty() && options.salvage && delivered > 0 &&
      delivered < height) {
    // The rows the module delivered before the damage, then index 0 for the rest.
    std::vector<uint8_t> blank(width, 0);
    for (uint32_t y = delivered; y < height && error.empty(); ++y)
      writer.writeRow(blank.data(), error);
    salvaged = error.empty();
    if (salvaged) status = CUT_SUCCESS;
  }
  if (status == CUT_SUCCESS && error.empty() && height == 0)
    writer.begin(width, height, palette, error);
  if (!commitPng(cut, status, error, delivered, writer, png, input, report)) return false;
  if (salvaged) {
    report.warning(displayName(input), "rows " + std::to_string(delivered) + " to " +
                                           std::to_string(height - 1) + " of " +
                                           std::to_string(height) + " lost (damaged from row " +
                                           std::to_string(delivered) + "); salvaged the rest");
  }
  tellPalette(cut.source, input, report);
  return true;
}

}  // namespace cutconv
