// info: what a CUT file holds, as a line or as JSON.

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "include/cutfilter.h"
#include "toolkit/host/images.h"
#include "tools/cutconv/command_files.h"
#include "tools/cutconv/cut_input.h"
#include "tools/cutconv/json.h"
#include "tools/cutconv/one_input.h"
#include "tools/cutconv/system.h"

namespace cutconv {

bool infoOne(const FilterModule& filter, const Options& options, const Input& in, Report& report) {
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
  ModuleFiles files;
  CutSource source;
  Report notes(true);  // info tells the palette's state in its line instead
  if (std::string problem = bindSource(options, input, in.palette, files, source, notes);
      !problem.empty())
    return failure(problem);
  host::CutInfo info = host::queryInfo(filter, kImageKey, files.table());
  if (info.status == CUT_ERROR_FILE_FORMAT) {
    uint32_t width = 0, height = 0;
    std::string problem;
    if (!headerSize(input, source, width, height, problem)) return failure(problem);
    // The rows are damaged: a load says where.
    ModuleFiles again;
    bindImage(again, input, source);
    std::array<uint8_t, 1024> palette{};
    uint32_t delivered = 0;
    host::loadRows(filter, kImageKey, again.table(), width, height, palette,
                   [&](uint32_t, const uint8_t*) { return ++delivered, true; });
    return failure(damageText(delivered, height, again.reads(kImageKey)));
  }
  if (info.status != CUT_SUCCESS)
    return failure(imageStatusText(info.status, files.reads(kImageKey)));
  sys::PathInfo file = sys::pathInfo(input, true);
  if (input != "-" && !file.exists)
    return failure(std::string("cannot open (") + std::strerror(errno) + ")");
  uint64_t size = source.inMemory ? source.standardInput.size() : file.size;
  const PaletteState& state = source.paletteState;
  if (options.json) {
    // The module's fields under their own names, but for its compression, which is of the
    // unpacked image it delivers ("None"), not of the file; the palette's state in the
    // words the human line and the warnings use, with the reason.
    std::string palette =
        "{" + (source.palette.empty() ? "\"file\": null" : jsonFileMembers(source.palette)) +
        ", \"state\": \"" + state.word() + "\"";
    if (state.kind != PaletteState::kOk) palette += ", \"reason\": " + jsonString(state.problem);
    palette += "}";
    report.output("{" + jsonFileMembers(name) + ", \"size\": " + std::to_string(size) +
                  ", \"width\": " + std::to_string(info.width) +
                  ", \"height\": " + std::to_string(info.height) +
                  ", \"bitsPerPixel\": " + std::to_string(info.bitsPerPixel) +
                  ", \"imageSize\": " + std::to_string(info.imageSize) +
                  ", \"imageCompression\": " + jsonString(info.compression) +
                  ", \"palette\": " + palette + "}");
  } else {
    std::string palette = state.kind == PaletteState::kOk ? "palette " + source.palette
                          : source.palette.empty()        ? "no palette"
                                                          : "palette " + source.palette + " " +
                                                         state.word() + " (" + state.problem + ")";
    report.output(name + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                  ", " + std::to_string(info.bitsPerPixel) +
                  " bits per pixel, run-length packed, " + std::to_string(info.imageSize) +
                  " bytes unpacked (rows padded to 4 bytes), file " + std::to_string(size) +
                  " bytes, " + palette);
  }
  return true;
}

}  // namespace cutconv
