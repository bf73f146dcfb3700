// SPDX-License-Identifier: MIT
#pragma once

// What a command that writes CUT files shares, as cut_to_png.h is for those that read
// them: the CUT file of a picture of indices, row by row, and its palette file.

#include <array>
#include <cstdint>
#include <functional>

#include "codec/cutcodec.h"
#include "tools/cutconv/byte_sink.h"

namespace cutconv {

// The CUT file of rows 0 to height - 1, each put into row (width bytes) by next, then
// the output finished. CUT_WRITTEN, or what stopped it: a false from next, a failed
// write or finish (the output says why) are CUT_WRITE_FAILED.
CutWriteStatus writeCut(ByteSink& cut, uint32_t width, uint32_t height,
                        const std::function<bool(uint32_t, uint8_t*)>& next);
// The palette file of 256 colours (blue, green, red, 0 each), finished; false when
// writing failed (the output says why).
bool writePalette(ByteSink& pal, const std::array<uint8_t, 1024>& colours);

}  // namespace cutconv
