#include "tools/cutconv/cut_to_png.h"

#include "include/cutfilter.h"
#include "toolkit/host/images.h"
#include "tools/cutconv/command_files.h"

namespace cutconv {

bool openCut(const FilterModule& filter, const Options& options, const std::string& input,
             const PaletteChoice& palette, const std::string& output, CutToPng& cut,
             Report& report) {
  const std::string name = displayName(input);
  if (std::string problem = checkOutput(options, input, output, ""); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  if (std::string problem = bindSource(options, input, palette, cut.files, cut.source, report);
      !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  host::CutInfo info = host::queryInfo(filter, kImageKey, cut.files.table());
  cut.width = info.width;
  cut.height = info.height;
  if (info.status == CUT_ERROR_FILE_FORMAT) {
    std::string problem;
    if (!headerSize(input, cut.source, cut.width, cut.height, problem)) {
      report.error(name, problem);
      return false;
    }
  } else if (info.status != CUT_SUCCESS) {
    report.error(name, imageStatusText(info.status, cut.files.reads(kImageKey)));
    return false;
  }
  return true;
}

bool commitPng(CutToPng& cut, int32_t status, std::string& error, uint32_t delivered,
               PngWriter& writer, OutputFile& png, const std::string& input, Report& report) {
  const std::string name = displayName(input);
  if (status == CUT_SUCCESS && error.empty()) writer.end(error);
  if (status == CUT_SUCCESS && error.empty() && !png.finish()) error = png.error();
  if (!error.empty()) {
    report.error(png.target() == "-" ? "(standard output)" : png.target(), error);
    return false;
  }
  if (status == CUT_ERROR_BAD_ROW) {
    report.error(name, damageText(delivered, cut.height, cut.files.reads(kImageKey)));
    return false;
  }
  if (status != CUT_SUCCESS) {
    report.error(name, imageStatusText(status, cut.files.reads(kImageKey)));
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
