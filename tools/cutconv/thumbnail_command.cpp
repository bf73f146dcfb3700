// thumbnail: a CUT file and its palette, shrunk to fit a square, as an RGB PNG, row by
// row. Its output is a file a desktop's thumbnailer made for it, so it is replaced.

#include <array>
#include <string>

#include "include/cutfilter.h"
#include "toolkit/host/images.h"
#include "tools/cutconv/command_files.h"
#include "tools/cutconv/cut_input.h"
#include "tools/cutconv/one_input.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/png_io.h"
#include "tools/cutconv/thumbnail_scaler.h"

namespace cutconv {

bool thumbnailOne(const FilterModule& filter, const Options& options, const std::string& input,
                  Report& report) {
  const std::string name = displayName(input);
  const std::string& output = options.output;
  if (std::string problem = checkOutput(options, input, output, ""); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  ModuleFiles files;
  CutSource source;
  if (std::string problem = bindSource(options, input, files, source, report); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  host::CutInfo info = host::queryInfo(filter, kImageKey, files.table());
  uint32_t width = info.width, height = info.height;
  if (info.status == CUT_ERROR_FILE_FORMAT) {
    // Refused whole: either no CUT at all, or rows that go bad, which the load finds.
    std::string problem;
    if (!headerSize(input, source, width, height, problem)) {
      report.error(name, problem);
      return false;
    }
  } else if (info.status != CUT_SUCCESS) {
    report.error(name, imageStatusText(info.status, files.reads(kImageKey)));
    return false;
  }
  OutputFile png(output);
  if (!png.create()) {
    report.error(output, png.error());
    return false;
  }
  ThumbnailScaler scaler(width, height, options.thumbnailSize);
  PngWriter writer(png, options.pngLevel);
  std::array<uint8_t, 1024> palette{};
  std::string error;
  uint32_t delivered = 0;
  int32_t status = host::loadRows(
      filter, kImageKey, files.table(), width, height, palette,
      [&](uint32_t index, const uint8_t* row) {
        if (index != delivered) return false;
        if (index == 0 && !writer.beginRgb(scaler.width(), scaler.height(), error)) return false;
        ++delivered;
        return scaler.addRow(index, row, palette,
                             [&](const uint8_t* rgb) { return writer.writeRow(rgb, error); });
      });
  if (status == CUT_SUCCESS && error.empty()) writer.end(error);
  if (status == CUT_SUCCESS && error.empty() && !png.finish()) error = png.error();
  if (!error.empty()) {
    report.error(output, error);
    return false;
  }
  if (status == CUT_ERROR_BAD_ROW) {
    report.error(name, damageText(delivered, height, files.reads(kImageKey)));
    return false;
  }
  if (status != CUT_SUCCESS) {
    report.error(name, imageStatusText(status, files.reads(kImageKey)));
    return false;
  }
  const OutputFile* failed = &png;
  if (!OutputFile::commit({&png}, &failed, error)) {
    report.error(failed->target(), error);
    return false;
  }
  tellPalette(source, input, report);
  return true;
}

}  // namespace cutconv
