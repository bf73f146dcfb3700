// SPDX-License-Identifier: MIT
#include "tools/cutconv/cut_to_png.h"

#include <vector>

#include "tools/cutconv/command_files.h"

namespace cutconv {

// Frames the making of a PNG from a CUT: openCut checks the output before it touches the input,
// readRows drives the caller's function row by row, and commitPng judges the result. The RowsRead
// passed between the last two tells a complete picture from one that stopped early.
bool openCut(const Options& options, const std::string& input, const PaletteChoice& palette,
             const std::string& output, CutSource& cut, Report& report) {
  const std::string name = displayName(input);
  if (std::string problem = checkOutput(options, input, output, ""); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  if (std::string problem = openSource(options, input, palette, cut, report); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  return true;
}

RowsRead readRows(CutSource& cut, const std::function<bool(uint32_t, const uint8_t*)>& each) {
  std::vector<uint8_t> packed(CUTCODEC_MAX_ROW_BYTES);
  // A short row keeps the pixels of the row before it, and the first row zeros.
  std::vector<uint8_t> row(cut.width, 0);
  CutReader reader{CutStream::read, &cut.stream, packed.data(), cut.width, cut.height, 0};
  RowsRead read;
  while (reader.nextRow < cut.height) {
    read.damage = cutReaderRow(&reader, row.data());
    // On damage in row 3, delivered stays 3, which is both the count of good rows and the index of
    // the bad one. When each returns false, damage stays CUT_SOUND.
    if (read.damage != CUT_SOUND || !each(read.delivered, row.data())) break;
    ++read.delivered;
  }
  return read;
}

bool commitPng(CutSource& cut, const RowsRead& rows, std::string& error, PngWriter& writer,
               OutputFile& png, const std::string& input, Report& report) {
  const bool whole = rows.damage == CUT_SOUND && rows.delivered == cut.height;
  if (whole && error.empty()) writer.end(error);
  if (whole && error.empty() && !png.finish()) error = png.error();
  // This comes before the damage check because a failed PNG write also leaves rows missing, but
  // with no damage for damageText to describe.
  if (!error.empty()) {
    report.error(png.target() == "-" ? "(standard output)" : png.target(), error);
    return false;
  }
  if (!whole) {
    report.error(displayName(input),
                 damageText(rows.damage, rows.delivered, cut.height, cut.stream));
    return false;
  }
  const OutputFile* failed = &png;
  if (!OutputFile::commit({&png}, &failed, error)) {
    report.error(failed->target(), error);
    return false;
  }
  return true;
}

}  // namespace cutconv
