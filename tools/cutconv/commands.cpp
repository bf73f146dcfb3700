// The three commands. Every file goes through the filter's exports by way of the host
// library, as a toolkit's file layer would use them; one file's failure is reported
// and the others go on.

#include "tools/cutconv/commands.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>

#include "toolkit/host/images.h"
#include "tools/cutconv/module_files.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/outputs.h"
#include "tools/cutconv/palette_image.h"
#include "tools/cutconv/png_io.h"

namespace cutconv {

namespace {

std::string statusText(int32_t status) {
  switch (status) {
    case -1: return "out of memory";
    case -7: return "damaged row data";
    case -9: return "not a CUT file, or damaged";
    case -14: return "cannot open";
    case -27: return "only 8-bit images can be saved as CUT";
    default: return "the host callback failed (status " + std::to_string(status) + ")";
  }
}

void failure(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "cutconv: %s: %s\n", file.c_str(), reason.c_str());
}

// A note about a file that succeeded; -q keeps it quiet.
void note(const Options& options, const std::string& file, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "cutconv: %s: %s\n", file.c_str(), text.c_str());
}

void progress(const Options& options, size_t index, const std::string& file) {
  if (options.quiet || options.inputs.size() < 2 || !isatty(2)) return;
  std::fprintf(stderr, "[%zu/%zu] %s\n", index + 1, options.inputs.size(), file.c_str());
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Where the output of input goes: -o as a file for one input, as a folder for any
// number; by default beside the input.
std::string outputFor(const Options& options, const std::string& input, const std::string& extension) {
  std::string beside = withExtension(input, extension);
  if (options.output.empty()) return beside;
  if (isFolder(options.output) || options.inputs.size() > 1) return joinPath(options.output, fileName(beside));
  return options.output;
}

bool outputFolderMissing(const std::string& output, const std::string& input) {
  if (isFolder(parentOf(output))) return false;
  failure(input, "the output folder " + parentOf(output) + " does not exist");
  return true;
}

bool decodeOne(const FilterModule& filter, const Options& options, const std::string& input) {
  std::string output = outputFor(options, input, ".png");
  if (outputFolderMissing(output, input)) return false;
  if (!options.force && exists(output)) {
    failure(input, output + " exists (use --force to replace it)");
    return false;
  }
  ModuleFiles files;
  host::CutInfo info = host::queryInfo(filter, input.c_str(), files.table());
  if (info.status != 1) {
    failure(input, statusText(info.status));
    return false;
  }
  OutputFile png(output);
  if (!png.create()) {
    failure(output, png.error());
    return false;
  }
  PngWriter writer(png);
  std::array<uint8_t, 1024> palette{};
  std::string error;
  uint32_t next = 0;
  int32_t status = host::loadRows(filter, input.c_str(), files.table(), info.width, info.height, palette,
                                  [&](uint32_t index, const uint8_t* row) {
                                    if (index != next++) return false;
                                    if (index == 0 && !writer.begin(info.width, info.height, palette, error)) {
                                      return false;
                                    }
                                    return writer.writeRow(row, error);
                                  });
  if (status == 1 && next == 0) writer.begin(info.width, info.height, palette, error);
  if (error.empty() && status == 1) writer.end(error);
  if (error.empty() && status == 1 && !png.finish()) error = png.error();
  const OutputFile* failed = &png;
  if (error.empty() && status == 1 && !OutputFile::commit({&png}, &failed, error)) {
    failure(failed->target(), error);
    return false;
  }
  if (!error.empty()) {
    failure(output, error);
    return false;
  }
  if (status != 1) {
    failure(input, statusText(status));
    return false;
  }
  if (!exists(paletteOf(input))) note(options, input, "no palette file beside it; decoded with the default grey palette");
  return true;
}

// The names the module sees for an encode's outputs: its palette name follows from the
// image's by the module's own rule, and both stand for the outputs bound to them.
constexpr char kImageKey[] = "output.cut";
constexpr char kPaletteKey[] = "output.PAL";

bool encodeOne(const FilterModule& filter, const Options& options, const std::string& input) {
  std::string output = outputFor(options, input, ".cut");
  if (outputFolderMissing(output, input)) return false;
  if (hasPalExtension(output)) {
    failure(input, "the output " + output + " would be its own palette file; choose another name");
    return false;
  }
  std::string palette = paletteOf(output);
  if (!options.force && (exists(output) || exists(palette))) {
    failure(input, (exists(output) ? output : palette) + " exists (use --force to replace it)");
    return false;
  }
  PngReader reader;
  std::string error;
  if (!reader.open(input, error)) {
    failure(input, error);
    return false;
  }
  // Indexed rows go straight from the PNG into the saver; truecolour needs the whole
  // picture to choose its palette.
  const bool streamed = reader.indexed && !reader.interlaced;
  host::Image image;
  Conversion how;
  if (streamed) {
    image.width = reader.width;
    image.height = reader.height;
    kernelPalette(reader.palette, image.palette);
  } else {
    PngPicture picture;
    picture.width = reader.width;
    picture.height = reader.height;
    picture.indexed = reader.indexed;
    picture.palette = reader.palette;
    try {
      if (!reader.readImage(picture.pixels, error) || !reader.finish(error) ||
          !toIndexed(picture, options.dither, image, how, error)) {
        failure(input, error);
        return false;
      }
    } catch (const std::bad_alloc&) {
      failure(input, "out of memory");
      return false;
    }
  }

  OutputFile cut(output), pal(palette);
  ModuleFiles files;
  files.bindOutput(kImageKey, &cut);
  files.bindOutput(kPaletteKey, &pal);
  std::string rowError;
  int32_t status =
      streamed ? host::saveRows(filter, kImageKey, files.table(), image.width, image.height, image.palette,
                                [&](uint32_t, uint8_t* row) { return reader.readRow(row, rowError); })
               : host::saveImage(filter, kImageKey, files.table(), image);
  if (status == 1 && streamed && !reader.finish(rowError)) status = 0;
  if (!rowError.empty()) {
    failure(input, rowError);
    return false;
  }
  // The image's last bytes reach the disk only when the module closes it, and the
  // module does not look at what a close returns: the output knows.
  if (cut.failed()) {
    failure(output, cut.error());
    return false;
  }
  if (status != 1) {
    failure(input, statusText(status));
    return false;
  }
  if (pal.failed() || !pal.created()) {
    failure(palette, pal.failed() ? pal.error() : "cannot write the palette file");
    return false;
  }
  if (pal.size() != 2048) {
    failure(palette, "the palette file came out incomplete (" + std::to_string(pal.size()) + " of 2048 bytes)");
    return false;
  }
  const OutputFile* failed = nullptr;
  if (!OutputFile::commit({&cut, &pal}, &failed, error)) {
    failure(failed->target(), error);
    return false;
  }
  if (reader.hadTransparency) note(options, input, "transparency dropped (CUT has none)");
  if (how.quantised) {
    note(options, input, std::string("more than 256 colours; quantised to 256") + (options.dither ? " with dithering" : " without dithering"));
  }
  return true;
}

template <typename Each>
int forEachInput(const Options& options, Each each) {
  int failed = 0;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    progress(options, i, options.inputs[i]);
    if (!each(options.inputs[i])) ++failed;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int runInfo(const FilterModule& filter, const Options& options) {
  return forEachInput(options, [&](const std::string& input) {
    ModuleFiles files;
    host::CutInfo info = host::queryInfo(filter, input.c_str(), files.table());
    if (info.status != 1) {
      failure(input, statusText(info.status));
      return false;
    }
    if (options.json) {
      std::printf("{\"file\": %s, \"width\": %u, \"height\": %u, \"bitsPerPixel\": %u, \"imageSize\": %u, "
                  "\"compression\": %s}\n",
                  jsonString(input).c_str(), info.width, info.height, info.bitsPerPixel, info.imageSize,
                  jsonString(info.compression).c_str());
    } else {
      std::printf("%s: %u x %u, %u bits per pixel, %u bytes, compression %s\n", input.c_str(), info.width,
                  info.height, info.bitsPerPixel, info.imageSize, info.compression.c_str());
    }
    return true;
  });
}

int runDecode(const FilterModule& filter, const Options& options) {
  return forEachInput(options, [&](const std::string& input) { return decodeOne(filter, options, input); });
}

int runEncode(const FilterModule& filter, const Options& options) {
  return forEachInput(options, [&](const std::string& input) { return encodeOne(filter, options, input); });
}

}  // namespace cutconv
