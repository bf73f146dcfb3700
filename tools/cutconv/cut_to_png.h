#pragma once

// What decode and thumbnail share around the rows they turn into a PNG: the CUT bound
// and measured before, and the PNG finished and committed after.

#include <cstdint>
#include <string>

#include "toolkit/host/module.h"
#include "tools/cutconv/cut_input.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/png_io.h"

namespace cutconv {

// The CUT of one input, bound to the module's names, and the picture's size: fltInfo's,
// or the header's for a file the module refuses whole (its rows go bad, which the load
// then finds).
struct CutToPng {
  ModuleFiles files;
  CutSource source;
  uint32_t width = 0, height = 0;
};

// False, with the reason reported, when output cannot be written or input is no CUT.
bool openCut(const FilterModule& filter, const Options& options, const std::string& input,
             const PaletteChoice& palette, const std::string& output, CutToPng& cut,
             Report& report);

// After a load that returned status, having handed delivered rows to writer: the PNG
// ended and committed, or what failed reported (error from the rows' writing, then the
// damage, then the load's status). True when committed.
bool commitPng(CutToPng& cut, int32_t status, std::string& error, uint32_t delivered,
               PngWriter& writer, OutputFile& png, const std::string& input, Report& report);

}  // namespace cutconv
