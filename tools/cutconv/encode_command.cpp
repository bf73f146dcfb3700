// encode: a PNG to a CUT file and its palette; indexed rows stream, truecolour is
// quantised first.

#include <string>

#include "include/cutfilter.h"
#include "toolkit/host/images.h"
#include "toolkit/host/status.h"
#include "tools/cutconv/command_files.h"
#include "tools/cutconv/indexed_image.h"
#include "tools/cutconv/module_files.h"
#include "tools/cutconv/one_input.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/palette_file.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/png_io.h"

namespace cutconv {

bool encodeOne(const FilterModule& filter, const Options& options, const Input& in,
               Report& report) {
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
  // Indexed rows go straight from the PNG into the saver; truecolour needs the whole
  // picture to choose its palette, and interlaced rows come only all at once.
  const bool streamed = reader.indexed && !reader.interlaced;
  // A whole picture waits until it fits beside the others being held.
  MemoryBudget::Hold room =
      streamed ? MemoryBudget::Hold()
               : in.memory->admit(wholePictureBytes(reader.width, reader.height, reader.indexed,
                                                    reader.interlaced));
  host::Image image;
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

  ModuleFiles files;
  files.bindOutput(kImageKey, &cut);
  files.bindOutput(kPaletteKey, &pal);
  std::string rowError;
  int32_t status =
      streamed ? host::saveRows(
                     filter, kImageKey, files.table(), image.width, image.height, image.palette,
                     [&](uint32_t, uint8_t* row) { return reader.readRow(row, rowError); })
               : host::saveImage(filter, kImageKey, files.table(), image);
  if (status == CUT_SUCCESS && streamed && !reader.finish(rowError)) status = 0;
  if (!rowError.empty()) {
    report.error(name, rowError);
    return false;
  }
  // The image's last bytes reach the disk only when the module closes it, and the
  // module does not look at what a close returns: the output knows.
  if (cut.failed()) {
    report.error(output, cut.error());
    return false;
  }
  if (status == CUT_ERROR_FILE_FORMAT && image.width > CUT_ANY_CONTENT_WIDTH) {
    // Rows were all given and written, and only a row this wide can pack past the
    // 65535 bytes a row's length word can say.
    report.error(name,
                 "a row is too noisy to pack into a CUT row (more than 65535 bytes packed); "
                 "at most " +
                     std::to_string(CUT_ANY_CONTENT_WIDTH) + " pixels of any content fit a row");
    return false;
  }
  if (status != CUT_SUCCESS) {
    report.error(name, host::statusText(status));
    return false;
  }
  if (pal.failed()) {
    report.error(palette, pal.error());
    return false;
  }
  if (pal.size() != 2048) {
    report.error(palette, "the palette file came out incomplete (" + std::to_string(pal.size()) +
                              " of 2048 bytes)");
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
