// SPDX-License-Identifier: MIT
#include "tools/cutconv/cut_output.h"

#include <vector>

namespace cutconv {

namespace {

// Passes rows of indices and a palette through the codec library into a ByteSink; writeOutput
// turns the sink's true or false into a byte count, where 0 means failure.
size_t writeOutput(void* user, const void* bytes, size_t count) {
  return static_cast<ByteSink*>(user)->write(bytes, count) ? count : 0;
}

}  // namespace

CutWriteStatus writeCut(ByteSink& cut, uint32_t width, uint32_t height,
                        const std::function<bool(uint32_t, uint8_t*)>& next) {
  std::vector<uint8_t> packing(cutPackingSize(width));
  std::vector<uint8_t> row(width);
  CutWriter writer;
  CutWriteStatus status = cutWriterStart(&writer, writeOutput, &cut, width, height, packing.data(),
                                         static_cast<uint32_t>(packing.size()));
  for (uint32_t y = 0; y < height && status == CUT_WRITTEN; ++y) {
    // A false from next ends in the same status as a failed write, so a caller that must tell them
    // apart keeps its own error.
    status = next(y, row.data()) ? cutWriterRow(&writer, row.data()) : CUT_WRITE_FAILED;
  }
  if (status == CUT_WRITTEN && !cut.finish()) status = CUT_WRITE_FAILED;
  return status;
}

bool writePalette(ByteSink& pal, const std::array<uint8_t, 1024>& colours) {
  uint8_t rgb[256][3];
  for (size_t i = 0; i < 256; ++i) {
    // Entry 1 lies in bytes 4 to 7: red is taken from byte 6, green from 5, blue from 4.
    rgb[i][0] = colours[4 * i + 2];
    rgb[i][1] = colours[4 * i + 1];
    rgb[i][2] = colours[4 * i + 0];
  }
  uint8_t file[CUTCODEC_PALETTE_FILE_SIZE];
  cutWritePalette(rgb, file);
  return pal.write(file, sizeof(file)) && pal.finish();
}

}  // namespace cutconv
