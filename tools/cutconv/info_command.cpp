// SPDX-License-Identifier: MIT
// info: what a CUT file holds, as a line or as JSON. It walks the rows' lengths, which
// a file's seeks pass over, rather than unpacking every row: a file of gigabytes is
// told at once. Damage that the walk finds is named at the first damaged row, as a
// decode would name it.

#include <cerrno>
#include <cstring>
#include <string>

#include "codec/cut_layout.h"
#include "tools/cutconv/command_files.h"
#include "tools/cutconv/cut_to_png.h"
#include "tools/cutconv/json.h"
#include "tools/cutconv/one_input.h"
#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// The first damage of a file whose walk failed, found by reading its rows again from
// the first, in the file already open: a row before the one the walk stopped at may be
// damaged inside its packets. A pipe, read once, has the walk's.
std::string firstDamage(CutSource& source, uint32_t walked, CutDamage walkDamage) {
  if (!source.stream.restartAt(CutHeader::kSize))
    return damageText(walkDamage, walked, source.height, source.stream);
  const RowsRead rows = readRows(source, [](uint32_t, const uint8_t*) { return true; });
  return damageText(rows.damage, rows.delivered, source.height, source.stream);
}

}  // namespace

bool infoOne(const Options& options, const Input& in, Report& report) {
  const std::string& input = in.name;
  const std::string name = displayName(input);
  auto failure = [&](const std::string& reason) {
    if (options.json) {
      report.output("{" + jsonFileMembers(name) + ", \"error\": " + jsonString(reason) + "}");
    }
    report.error(name, reason);
    return false;
  };
  if (std::string problem = inputProblem(input); !problem.empty()) return failure(problem);
  CutSource source;
  Report notes(true);  // info tells the palette's state in its line instead
  if (std::string problem = openSource(options, input, in.palette, source, notes); !problem.empty())
    return failure(problem);
  uint32_t walked = 0;
  const CutDamage damage =
      cutWalkRows(CutStream::read, CutStream::skip, &source.stream, source.height, &walked);
  if (damage != CUT_SOUND) return failure(firstDamage(source, walked, damage));
  // A pipe's size is all it carries, up to what a CUT file of its height could hold.
  source.stream.readToEnd(6 + uint64_t{source.height} * (2 + CUTCODEC_MAX_ROW_BYTES));
  // A size that a failed read cut short is no size to tell.
  if (int error = source.stream.readError(); error != 0)
    return failure(std::string("cannot read (") + std::strerror(error) + ")");
  const uint64_t size = source.stream.size();
  const uint32_t width = source.width, height = source.height;
  // The image as a toolkit would hold it: 8 bits a pixel, rows padded to 4 bytes, not
  // packed ("None": the compression of the unpacked image, not of the file).
  constexpr uint32_t kBitsPerPixel = 8;
  const uint64_t imageSize = uint64_t{(width * kBitsPerPixel + 31) / 32 * 4} * height;
  const char* compression = "None";
  const PaletteState& state = source.paletteState;
  if (options.json) {
    // The palette's state in the words the human line and the warnings use, with the
    // reason.
    std::string palette =
        "{" + (source.palette.empty() ? "\"file\": null" : jsonFileMembers(source.palette)) +
        ", \"state\": \"" + state.word() + "\"";
    if (state.kind != PaletteState::kOk) palette += ", \"reason\": " + jsonString(state.problem);
    palette += "}";
    report.output("{" + jsonFileMembers(name) + ", \"size\": " + std::to_string(size) +
                  ", \"width\": " + std::to_string(width) + ", \"height\": " +
                  std::to_string(height) + ", \"bitsPerPixel\": " + std::to_string(kBitsPerPixel) +
                  ", \"imageSize\": " + std::to_string(imageSize) + ", \"imageCompression\": " +
                  jsonString(compression) + ", \"palette\": " + palette + "}");
  } else {
    std::string palette = state.kind == PaletteState::kOk ? "palette " + source.palette
                          : source.palette.empty()        ? "no palette"
                                                          : "palette " + source.palette + " " +
                                                         state.word() + " (" + state.problem + ")";
    report.output(name + ": " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                  std::to_string(kBitsPerPixel) + " bits per pixel, run-length packed, " +
                  std::to_string(imageSize) + " bytes unpacked (rows padded to 4 bytes), file " +
                  std::to_string(size) + " bytes, " + palette);
  }
  return true;
}

}  // namespace cutconv
