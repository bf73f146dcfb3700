// SPDX-License-Identifier: MIT
#pragma once

// What decode and thumbnail share around the rows they turn into a PNG: the CUT opened
// before, its rows read one at a time, and the PNG finished and committed after.

#include <cstdint>
#include <functional>
#include <string>

#include "tools/cutconv/cut_input.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/png_io.h"

namespace cutconv {

// False, with the reason reported, when output cannot be written or input is no CUT.
bool openCut(const Options& options, const std::string& input, const PaletteChoice& palette,
             const std::string& output, CutSource& cut, Report& report);

// The rows read so far, and the damage that ended them.
struct RowsRead {
  uint32_t delivered = 0;
  CutDamage damage = CUT_SOUND;
};
// Hands each row, top first, to each (index, width pixels) until the rows end, are
// damaged, or each returns false.
RowsRead readRows(CutSource& cut, const std::function<bool(uint32_t, const uint8_t*)>& each);

// After the rows were read and handed to writer: the PNG ended and committed, or what
// failed reported (error from the rows' writing, then the damage). True when committed.
bool commitPng(CutSource& cut, const RowsRead& rows, std::string& error, PngWriter& writer,
               OutputFile& png, const std::string& input, Report& report);

}  // namespace cutconv
