// SPDX-License-Identifier: MIT
// encode: a PNG to a CUT file and its palette; indexed rows stream, truecolour is
// quantised first.

#include <algorithm>
#include <string>

#include "tools/cutconv/command_files.h"
#include "tools/cutconv/cut_output.h"
#include "tools/cutconv/indexed_image.h"
#include "tools/cutconv/one_input.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/palette_file.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/png_io.h"

namespace cutconv {

bool encodeOne(const Options& options, const Input& in, Report& report) {
  const std::string& input = in.name;
  const std::string name = displayName(input);
  std::string output = outputFor(options, input, Command::kEncode);
  // A CUT and its palette live together beside the file that holds the pixels: the
  // palette of a CUT written through a link goes beside the file the link leads to.
  const std::string pixels = landingOf(output);
  const std::string palette = paletteOf(pixels);
  if (std::string problem = checkOutput(options, input, output, palette); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  for (const std::string& written : {output, palette}) {
    if (isDeviceOrPipe(written)) {
      report.error(name, written +
                             " is a device or pipe; encode writes a CUT file and its palette "
                             "together or not at all, which only files can take");
      return false;
    }
  }
  // Made before the work, so that a folder that takes no file is said before a long
  // quantisation rather than after it.
  OutputFile cut(output), pal(palette);
  for (OutputFile* made : {&cut, &pal}) {
    if (!made->create()) {
      report.error(made->target(), made->error());
      return false;
    }
  }
  PngReader reader;
  reader.background = options.background;
  std::string error;
  if (!reader.open(input, error)) {
    report.error(name, error);
    return false;
  }
  // Indexed rows go straight from the PNG into the CUT file; truecolour needs the whole
  // picture to choose its palette, and interlaced rows come only all at once.
  const bool streamed = reader.indexed && !reader.interlaced;
  // A whole picture waits until it fits beside the others being held.
  MemoryBudget::Hold room =
      streamed ? MemoryBudget::Hold()
               : in.memory->admit(wholePictureBytes(reader.width, reader.height, reader.indexed,
                                                    reader.interlaced));
  IndexedImage image;
  Conversion how;
  if (streamed) {
    image.width = reader.width;
    image.height = reader.height;
    toBgr0Palette(reader.palette, image.palette);
  } else {
    PngPicture picture;
    if (!readRest(reader, picture, error) ||
        !toIndexed(picture, options.dither, image, how, error)) {
      report.error(name, error);
      return false;
    }
  }

  std::string rowError;
  const CutWriteStatus status =
      writeCut(cut, image.width, image.height, [&](uint32_t y, uint8_t* row) {
        if (streamed) return reader.readRow(row, rowError);
        std::copy_n(image.pixels.data() + size_t{y} * image.width, image.width, row);
        return true;
      });
  if (status == CUT_WRITTEN && streamed) reader.finish(rowError);
  if (!rowError.empty()) {
    report.error(name, rowError);
    return false;
  }
  if (status == CUT_WRITE_ROW_TOO_LONG) {
    // Only a row this wide can pack past the 65535 bytes a row's length word can say.
    report.error(name,
                 "a row is too noisy to pack into a CUT row (more than 65535 bytes packed); "
                 "at most " +
                     std::to_string(CUTCODEC_ANY_CONTENT_WIDTH) +
                     " pixels of any content fit a row");
    return false;
  }
  if (status != CUT_WRITTEN && status != CUT_WRITE_FAILED) {
    report.error(name, cutWriteStatusText(status));
    return false;
  }
  if (status == CUT_WRITE_FAILED) {
    report.error(output, cut.error());
    return false;
  }
  if (!writePalette(pal, image.palette)) {
    report.error(palette, pal.error());
    return false;
  }
  const OutputFile* failed = nullptr;
  if (!OutputFile::commit({&cut, &pal}, &failed, error)) {
    report.error(failed->target(), error);
    return false;
  }
  if (reader.hadTransparency) {
    char colour[8];
    std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", options.background[0],
                  options.background[1], options.background[2]);
    report.note(name, std::string("transparency composited over ") + colour + " (CUT has none)");
  }
  std::vector<std::string> others;
  findPalette(pixels, others, *in.folders);
  for (const std::string& other : others) {
    report.note(name, other + " is still there beside " + palette +
                          "; a reader that takes it would get the old colours");
  }
  if (how.quantised) {
    report.note(name, std::string("more than 256 colours; quantised to 256") +
                          (options.dither ? " with dithering" : " without dithering"));
  }
  return true;
}

}  // namespace cutconv
