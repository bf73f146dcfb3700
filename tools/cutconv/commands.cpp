// The three commands. Every file goes through the filter's exports by way of the host
// library, as a toolkit's file layer would use them, with cutconv's own I/O table: the
// module sees short names that the table maps to the real files, so paths of any
// length work and the module touches nothing else. One file's failure is reported and
// the others go on; with -j, files run on threads of their own and report in order.

#include "tools/cutconv/commands.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "cut/codec.h"
#include "toolkit/host/images.h"
#include "tools/cutconv/json.h"
#include "tools/cutconv/module_files.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/outputs.h"
#include "tools/cutconv/palette_file.h"
#include "tools/cutconv/palette_image.h"
#include "tools/cutconv/png_io.h"
#include "tools/cutconv/report.h"
#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// The names the module sees. Its palette name follows from the image's by its own rule.
constexpr char kImageKey[] = "image.cut";
constexpr char kPaletteKey[] = "image.PAL";

std::string statusText(int32_t status) {
  switch (status) {
    case host::kErrorNoMemory:
      return "out of memory";
    case host::kErrorBadRow:
      return "damaged row data";
    case host::kErrorFileFormat:
      return "not a CUT file, or damaged";
    case host::kErrorFileOpen:
      return "cannot open";
    case host::kErrorBitsPerPixel:
      return "only 8-bit images can be saved as CUT";
    default:
      return "the host callback failed (status " + std::to_string(status) + ")";
  }
}

std::string displayName(const std::string& input) {
  return input == "-" ? "(standard input)" : input;
}

// Where the output of input goes: -o as a file for one input, as a folder for any
// number; by default beside the input.
std::string outputFor(const Options& options, const std::string& input,
                      const std::string& extension) {
  std::string beside = withExtension(input == "-" ? "stdin" : input, extension);
  if (options.output.empty()) return beside;
  if (options.output == "-") return "-";
  if (isFolder(options.output) || options.inputs.size() > 1)
    return joinPath(options.output, fileName(beside));
  return options.output;
}

// What keeps an input from the module: it cannot be opened, or it is a folder.
std::string inputProblem(const std::string& input) {
  if (input == "-") return "";
  sys::PathInfo info = sys::pathInfo(input, true);
  if (!info.exists) return std::string("cannot open (") + std::strerror(errno) + ")";
  if (info.isFolder) return "is a directory";
  return "";
}

bool readAll(sys::File file, std::vector<uint8_t>& bytes) {
  uint8_t chunk[65536];
  for (;;) {
    long n = sys::readSome(file, chunk, sizeof(chunk));
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

// An image and its palette, bound to the module's names: a file, or standard input
// read whole, and the palette found beside it or named with --palette.
struct CutSource {
  std::vector<uint8_t> standardInput;
  std::string palette;  // the palette file used, or empty
  PaletteState paletteState;
};

bool bindSource(const Options& options, const std::string& input, ModuleFiles& files,
                CutSource& source, Report& report) {
  if (input == "-") {
    if (!readAll(sys::standardInput(), source.standardInput)) {
      report.error(displayName(input), std::string("cannot read (") + std::strerror(errno) + ")");
      return false;
    }
    files.bindMemory(kImageKey, &source.standardInput);
  } else {
    files.bindInput(kImageKey, input);
  }
  std::vector<std::string> others;
  source.palette = !options.palette.empty() ? options.palette
                   : input == "-"           ? ""
                                            : findPalette(input, others);
  if (!source.palette.empty()) {
    files.bindInput(kPaletteKey, source.palette);
    if (!others.empty())
      report.note(displayName(input),
                  "palette " + source.palette + " chosen over " + others.front());
  }
  source.paletteState = inspectPalette(source.palette);
  return true;
}

// What decode and info say about a palette that is not what it should be.
void tellPalette(const CutSource& source, const std::string& input, Report& report) {
  const PaletteState& state = source.paletteState;
  switch (state.kind) {
    case PaletteState::kOk:
      return;
    case PaletteState::kMissing:
      if (!source.palette.empty()) {
        report.warning(source.palette, state.problem + "; using the grey palette");
      } else {
        report.note(displayName(input),
                    "no palette file beside it; decoded with the default grey palette");
      }
      return;
    case PaletteState::kShort:
      report.warning(source.palette, state.problem);
      return;
    case PaletteState::kDamaged:
    case PaletteState::kUnreadable:
      report.warning(source.palette, state.problem + "; using the grey palette");
      return;
  }
}

// The header's size, for a file the module refuses as a whole but that --salvage reads.
bool headerSize(const std::string& input, const CutSource& source, uint32_t& width,
                uint32_t& height) {
  uint8_t header[6];
  if (input == "-") {
    if (source.standardInput.size() < 6) return false;
    std::memcpy(header, source.standardInput.data(), 6);
  } else {
    std::FILE* f = sys::openStream(input, "rb");
    if (f == nullptr) return false;
    bool ok = std::fread(header, 1, 6, f) == 6;
    std::fclose(f);
    if (!ok) return false;
  }
  width = header[0] | header[1] << 8;
  height = header[2] | header[3] << 8;
  return width != 0 && height != 0;
}

bool decodeOne(const FilterModule& filter, const Options& options, const std::string& input,
               Report& report) {
  const std::string name = displayName(input);
  std::string output = outputFor(options, input, ".png");
  if (std::string problem = inputProblem(input); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  if (output != "-" && !isFolder(parentOf(output))) {
    report.error(name, "the output folder " + parentOf(output) + " does not exist");
    return false;
  }
  if (!options.force && output != "-" && exists(output)) {
    report.error(name, output + " exists (use --force to replace it)");
    return false;
  }
  ModuleFiles files;
  CutSource source;
  if (!bindSource(options, input, files, source, report)) return false;
  host::CutInfo info = host::queryInfo(filter, kImageKey, files.table());
  uint32_t width = info.width, height = info.height;
  if (info.status != host::kSuccess && !(options.salvage && info.status == host::kErrorFileFormat &&
                                         headerSize(input, source, width, height))) {
    report.error(name, statusText(info.status));
    return false;
  }
  OutputFile png(output);
  if (!png.create()) {
    report.error(output, png.error());
    return false;
  }
  PngWriter writer(png, options.pngLevel);
  std::array<uint8_t, 1024> palette{};
  std::string error;
  uint32_t delivered = 0;
  int32_t status = host::loadRows(filter, kImageKey, files.table(), width, height, palette,
                                  [&](uint32_t index, const uint8_t* row) {
                                    if (index != delivered) return false;
                                    if (index == 0 && !writer.begin(width, height, palette, error))
                                      return false;
                                    ++delivered;
                                    return writer.writeRow(row, error);
                                  });
  bool salvaged = false;
  // Salvage is for a CUT that goes bad part-way: rows came, or a row was found damaged.
  // A file the module refuses outright is no CUT to salvage.
  const bool damagedPartWay = delivered > 0 || status == host::kErrorBadRow;
  if (status != host::kSuccess && error.empty() && options.salvage && damagedPartWay &&
      delivered < height) {
    // The rows the module delivered before the damage, then index 0 for the rest.
    if (delivered == 0) writer.begin(width, height, palette, error);
    std::vector<uint8_t> blank(width, 0);
    for (uint32_t y = delivered; y < height && error.empty(); ++y)
      writer.writeRow(blank.data(), error);
    salvaged = error.empty();
    if (salvaged) status = host::kSuccess;
  }
  if (status == host::kSuccess && error.empty() && height == 0)
    writer.begin(width, height, palette, error);
  if (status == host::kSuccess && error.empty()) writer.end(error);
  if (status == host::kSuccess && error.empty() && !png.finish()) error = png.error();
  if (!error.empty()) {
    report.error(output == "-" ? "(standard output)" : output, error);
    return false;
  }
  if (status != host::kSuccess) {
    report.error(name, statusText(status));
    return false;
  }
  const OutputFile* failed = &png;
  if (!OutputFile::commit({&png}, &failed, error)) {
    report.error(failed->target(), error);
    return false;
  }
  if (salvaged) {
    report.warning(name, "rows " + std::to_string(delivered) + " to " + std::to_string(height - 1) +
                             " of " + std::to_string(height) + " lost (damaged from row " +
                             std::to_string(delivered) + "); salvaged the rest");
  }
  tellPalette(source, input, report);
  return true;
}

bool encodeOne(const FilterModule& filter, const Options& options, const std::string& input,
               Report& report) {
  std::string output = outputFor(options, input, ".cut");
  if (std::string problem = inputProblem(input); !problem.empty()) {
    report.error(input, problem);
    return false;
  }
  if (!isFolder(parentOf(output))) {
    report.error(input, "the output folder " + parentOf(output) + " does not exist");
    return false;
  }
  if (hasPalExtension(output)) {
    report.error(input,
                 "the output " + output + " would be its own palette file; choose another name");
    return false;
  }
  std::string palette = paletteOf(output);
  if (!options.force && (exists(output) || exists(palette))) {
    report.error(input,
                 (exists(output) ? output : palette) + " exists (use --force to replace it)");
    return false;
  }
  PngReader reader;
  reader.background = options.background;
  std::string error;
  if (!reader.open(input, error)) {
    report.error(input, error);
    return false;
  }
  // Indexed rows go straight from the PNG into the saver; truecolour needs the whole
  // picture to choose its palette, and interlaced rows come only all at once.
  const bool streamed = reader.indexed && !reader.interlaced;
  host::Image image;
  Conversion how;
  if (streamed) {
    image.width = reader.width;
    image.height = reader.height;
    kernelPalette(reader.palette, image.palette);
  } else {
    PngPicture picture;
    if (!readRest(reader, picture, error) ||
        !toIndexed(picture, options.dither, image, how, error)) {
      report.error(input, error);
      return false;
    }
  }

  OutputFile cut(output), pal(palette);
  ModuleFiles files;
  files.bindOutput(kImageKey, &cut);
  files.bindOutput(kPaletteKey, &pal);
  std::string rowError;
  int32_t status =
      streamed ? host::saveRows(
                     filter, kImageKey, files.table(), image.width, image.height, image.palette,
                     [&](uint32_t, uint8_t* row) { return reader.readRow(row, rowError); })
               : host::saveImage(filter, kImageKey, files.table(), image);
  if (status == host::kSuccess && streamed && !reader.finish(rowError)) status = 0;
  if (!rowError.empty()) {
    report.error(input, rowError);
    return false;
  }
  // The image's last bytes reach the disk only when the module closes it, and the
  // module does not look at what a close returns: the output knows.
  if (cut.failed()) {
    report.error(output, cut.error());
    return false;
  }
  if (status == host::kErrorFileFormat) {
    // Rows were all given and written: the saver refused a row that packs past the
    // 65535 bytes a row's length word can say.
    report.error(input,
                 "a row is too noisy to pack into a CUT row (more than 65535 bytes packed); "
                 "at most " +
                     std::to_string(kCutAnyContentWidth) + " pixels of any content fit a row");
    return false;
  }
  if (status != host::kSuccess) {
    report.error(input, statusText(status));
    return false;
  }
  if (pal.failed() || !pal.created()) {
    report.error(palette, pal.failed() ? pal.error() : "cannot write the palette file");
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
    report.note(input, std::string("transparency composited over ") + colour + " (CUT has none)");
  }
  if (how.quantised) {
    report.note(input, std::string("more than 256 colours; quantised to 256") +
                           (options.dither ? " with dithering" : " without dithering"));
  }
  return true;
}

bool infoOne(const FilterModule& filter, const Options& options, const std::string& input,
             Report& report) {
  const std::string name = displayName(input);
  auto failure = [&](const std::string& reason) {
    if (options.json) {
      report.output("{\"file\": " + jsonString(name) + ", \"error\": " + jsonString(reason) + "}");
    }
    report.error(name, reason);
    return false;
  };
  if (std::string problem = inputProblem(input); !problem.empty()) return failure(problem);
  ModuleFiles files;
  CutSource source;
  Report notes(true);  // info tells the palette's state in its line instead
  if (!bindSource(options, input, files, source, notes))
    return failure("cannot read standard input");
  host::CutInfo info = host::queryInfo(filter, kImageKey, files.table());
  if (info.status != host::kSuccess) return failure(statusText(info.status));
  sys::PathInfo file = sys::pathInfo(input, true);
  if (input != "-" && !file.exists)
    return failure(std::string("cannot open (") + std::strerror(errno) + ")");
  uint64_t size = input == "-" ? source.standardInput.size() : file.size;
  const PaletteState& state = source.paletteState;
  if (options.json) {
    std::string palette =
        state.kind == PaletteState::kMissing && source.palette.empty()
            ? "null"
            : "{\"file\": " + jsonString(source.palette) + ", \"state\": \"" + state.word() + "\"}";
    report.output("{\"file\": " + jsonString(name) + ", \"size\": " + std::to_string(size) +
                  ", \"width\": " + std::to_string(info.width) +
                  ", \"height\": " + std::to_string(info.height) +
                  ", \"bitsPerPixel\": " + std::to_string(info.bitsPerPixel) +
                  ", \"imageSize\": " + std::to_string(info.imageSize) + ", \"compression\": " +
                  jsonString(info.compression) + ", \"palette\": " + palette + "}");
  } else {
    std::string palette = state.kind == PaletteState::kOk ? "palette " + source.palette
                          : source.palette.empty()        ? "no palette"
                          : state.kind == PaletteState::kMissing
                              ? "palette " + source.palette + " missing"
                              : std::string("palette ") + source.palette + " " + state.word() +
                                    " (" + state.problem + ")";
    report.output(name + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                  ", " + std::to_string(info.bitsPerPixel) + " bits per pixel, " +
                  std::to_string(info.imageSize) + " bytes, compression " + info.compression +
                  ", file " + std::to_string(size) + " bytes, " + palette);
  }
  return true;
}

// Before anything is written: two inputs that would write one output, or an input that
// an output would replace, stop the whole batch.
bool outputsCollide(const Options& options, const char* command) {
  if (std::strcmp(command, "info") == 0 || options.output == "-") return false;
  const bool encode = std::strcmp(command, "encode") == 0;
  auto key = sys::fileKey;
  std::map<std::string, std::string> writers, readers;
  for (const std::string& input : options.inputs) {
    if (input != "-") readers[key(input)] = input;
  }
  bool collide = false;
  for (const std::string& input : options.inputs) {
    std::string output = outputFor(options, input, encode ? ".cut" : ".png");
    std::vector<std::string> written{output};
    if (encode) written.push_back(paletteOf(output));
    for (const std::string& w : written) {
      std::string k = key(w);
      if (auto other = writers.find(k); other != writers.end() && other->second != input) {
        std::fprintf(stderr, "cutconv: %s and %s would both write %s; nothing written\n",
                     other->second.c_str(), input.c_str(), w.c_str());
        collide = true;
      }
      writers.emplace(k, input);
      if (auto read = readers.find(k); read != readers.end()) {
        std::fprintf(stderr, "cutconv: %s would be replaced by the output of %s; nothing written\n",
                     read->second.c_str(), input.c_str());
        collide = true;
      }
    }
  }
  return collide;
}

using OneFile = bool (*)(const FilterModule&, const Options&, const std::string&, Report&);

// Runs each input on up to options.jobs threads; reports go out in input order as soon
// as every earlier one has, with a progress line on a terminal.
int forEachInput(const FilterModule& filter, const Options& options, const char* command,
                 OneFile each) {
  if (outputsCollide(options, command)) return 1;
  const size_t total = options.inputs.size();
  std::vector<Report> reports(total, Report(options.quiet));
  std::vector<bool> done(total, false);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> nextInput{0};
  size_t printed = 0, completed = 0, failed = 0;
  const bool progress = !options.quiet && total > 1 && sys::isTerminal(sys::standardError());
  auto flush = [&] {
    // Under the lock: print every report whose turn has come.
    while (printed < total && done[printed]) {
      if (progress) std::fputs("\r\033[K", stderr);
      std::fputs(reports[printed].errText().c_str(), stderr);
      std::fputs(reports[printed].outText().c_str(), stdout);
      std::fflush(stdout);
      if (reports[printed].failed()) ++failed;
      ++printed;
    }
    if (progress && completed < total) {
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", completed, total,
                   options.inputs[printed < total ? printed : total - 1].c_str());
    }
  };
  auto worker = [&] {
    for (size_t i; (i = nextInput.fetch_add(1)) < total;) {
      // Whatever one file throws (memory, a folder read that fails) is that file's
      // failure: on a worker thread it would otherwise end the whole batch.
      try {
        each(filter, options, options.inputs[i], reports[i]);
      } catch (const std::bad_alloc&) {
        reports[i].error(displayName(options.inputs[i]), "out of memory");
      } catch (const std::exception& e) {
        reports[i].error(displayName(options.inputs[i]), e.what());
      }
      std::lock_guard<std::mutex> lock(mutex);
      done[i] = true;
      ++completed;
      flush();
    }
  };
  const unsigned threads =
      static_cast<unsigned>(std::min<size_t>(std::max(1u, options.jobs), total));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (progress) std::fputs("\r\033[K", stderr);
  if (failed > 0 && total > 1)
    std::fprintf(stderr, "cutconv: %zu of %zu files failed\n", failed, total);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int runInfo(const FilterModule& filter, const Options& options) {
  return forEachInput(filter, options, "info", infoOne);
}

int runDecode(const FilterModule& filter, const Options& options) {
  return forEachInput(filter, options, "decode", decodeOne);
}

int runEncode(const FilterModule& filter, const Options& options) {
  return forEachInput(filter, options, "encode", encodeOne);
}

}  // namespace cutconv
