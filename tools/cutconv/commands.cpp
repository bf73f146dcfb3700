// The three commands. Every file goes through the filter's exports by way of the host
// library, as a toolkit's file layer would use them, with cutconv's own I/O table: the
// module sees short names that the table maps to the real files, so paths of any
// length work and the module touches nothing else. One file's failure is reported and
// the others go on; with -j, files run on threads of their own and report in order.

#include "tools/cutconv/commands.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "include/cutfilter.h"
#include "toolkit/host/images.h"
#include "toolkit/host/status.h"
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

// A status of a request on the image, with what the table saw of its reads.
std::string imageStatusText(int32_t status, const ModuleFiles::Reads& reads) {
  if (status == host::kErrorFileOpen && reads.openError != 0)
    return std::string("cannot open (") + std::strerror(reads.openError) + ")";
  return host::statusText(status);
}

// Where a load that delivered rows 0 to delivered - 1 of height found the damage, from
// what the module's reads met: the data ended, a length word said 0, or the packets
// did not fit the row.
std::string damageText(uint32_t delivered, uint32_t height, const ModuleFiles::Reads& reads) {
  const std::string row = std::to_string(delivered);
  std::string found;
  if (reads.cameShort) {
    found = "ends in row " + row + " of " + std::to_string(height);
  } else if (reads.lastAsked == 2 && reads.lastGot == 2 && reads.lastFirst[0] == 0 &&
             reads.lastFirst[1] == 0) {
    found = "row " + row + " has a length of 0";
  } else {
    found = "row " + row + "'s packets run past its width";
  }
  return "damaged: " + found + " (--salvage keeps the rows before it)";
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
  // Standard input, or a pipe given by name: read whole, since the module opens the
  // image once for its size and again for its rows.
  bool inMemory = false;
  std::vector<uint8_t> standardInput;
  std::string palette;  // the palette file used, or empty
  PaletteState paletteState;
};

// The palette a decode of input uses: --palette, or the one found beside it (others
// lists the spellings not chosen); empty when there is none.
std::string paletteFor(const Options& options, const std::string& input,
                       std::vector<std::string>& others) {
  if (!options.palette.empty()) return options.palette;
  return input == "-" ? "" : findPalette(input, others);
}

// The image under the module's name: from memory when it was read whole, else the file.
void bindImage(ModuleFiles& files, const std::string& input, const CutSource& source) {
  if (source.inMemory) {
    files.bindMemory(kImageKey, &source.standardInput);
  } else {
    files.bindInput(kImageKey, input);
  }
}

// Empty, or why the input cannot be converted: standard input cannot be read, or the
// palette the user named is not a usable palette.
std::string bindSource(const Options& options, const std::string& input, ModuleFiles& files,
                       CutSource& source, Report& report) {
  source.inMemory = input == "-" || !sys::pathInfo(input, true).isRegular;
  if (source.inMemory) {
    sys::File file = input == "-" ? sys::standardInput() : sys::openForReading(input);
    bool read = file != sys::kNoFile && readAll(file, source.standardInput);
    int error = errno;
    if (file != sys::kNoFile && input != "-") sys::closeFile(file);
    if (!read) return std::string("cannot read (") + std::strerror(error) + ")";
  }
  bindImage(files, input, source);
  std::vector<std::string> others;
  source.palette = paletteFor(options, input, others);
  if (!source.palette.empty()) {
    files.bindInput(kPaletteKey, source.palette);
    if (!others.empty())
      report.note(displayName(input),
                  "palette " + source.palette + " chosen over " + others.front());
  }
  source.paletteState = inspectPalette(source.palette);
  const PaletteState& state = source.paletteState;
  if (!options.palette.empty() && state.kind != PaletteState::kOk)
    return "the palette " + options.palette + " is " + state.word() + " (" + state.problem + ")";
  return "";
}

// What decode says about a palette beside the image that is not what it should be.
void tellPalette(const CutSource& source, const std::string& input, Report& report) {
  const PaletteState& state = source.paletteState;
  if (state.kind == PaletteState::kOk) return;
  if (source.palette.empty()) {
    report.note(displayName(input),
                "no palette file beside it; decoded with the default grey palette");
    return;
  }
  std::string said = std::string(state.word()) + " (" + state.problem + ")";
  report.warning(source.palette, state.kind == PaletteState::kShort
                                     ? said + "; the colours it lacks are black"
                                     : said + "; using the grey palette");
}

// The start of a file the module refuses as a whole: a CUT header that --salvage can
// read past, or a reason it is no CUT file at all.
bool headerSize(const std::string& input, const CutSource& source, uint32_t& width,
                uint32_t& height, std::string& problem) {
  uint8_t head[8] = {};
  size_t got = 0;
  if (source.inMemory) {
    got = std::min<size_t>(8, source.standardInput.size());
    std::memcpy(head, source.standardInput.data(), got);
  } else {
    std::FILE* f = sys::openStream(input, "rb");
    if (f == nullptr) {
      problem = std::string("cannot open (") + std::strerror(errno) + ")";
      return false;
    }
    got = std::fread(head, 1, 8, f);
    std::fclose(f);
  }
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got == 8 && std::memcmp(head, kPngSignature, 8) == 0) {
    problem = "is a PNG file, not a CUT file (encode makes a CUT file from it)";
    return false;
  }
  width = head[0] | head[1] << 8;
  height = head[2] | head[3] << 8;
  if (got < 6 || width == 0 || height == 0 || head[4] != 0 || head[5] != 0) {
    problem = "not a CUT file (bad header)";
    return false;
  }
  return true;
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
  if (std::string problem = bindSource(options, input, files, source, report); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  host::CutInfo info = host::queryInfo(filter, kImageKey, files.table());
  uint32_t width = info.width, height = info.height;
  if (info.status == host::kErrorFileFormat) {
    // Refused whole: either no CUT at all, or rows that go bad, which the load finds.
    std::string problem;
    if (!headerSize(input, source, width, height, problem)) {
      report.error(name, problem);
      return false;
    }
  } else if (info.status != host::kSuccess) {
    report.error(name, imageStatusText(info.status, files.reads(kImageKey)));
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
  if (status == host::kErrorBadRow) {
    report.error(name, damageText(delivered, height, files.reads(kImageKey)));
    return false;
  }
  if (status != host::kSuccess) {
    report.error(name, imageStatusText(status, files.reads(kImageKey)));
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
  const std::string name = displayName(input);
  std::string output = outputFor(options, input, ".cut");
  if (std::string problem = inputProblem(input); !problem.empty()) {
    report.error(name, problem);
    return false;
  }
  if (!isFolder(parentOf(output))) {
    report.error(name, "the output folder " + parentOf(output) + " does not exist");
    return false;
  }
  if (hasPalExtension(output)) {
    report.error(name,
                 "the output " + output + " would be its own palette file; choose another name");
    return false;
  }
  std::string palette = paletteOf(output);
  if (!options.force && (exists(output) || exists(palette))) {
    report.error(name, (exists(output) ? output : palette) + " exists (use --force to replace it)");
    return false;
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
      report.error(name, error);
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
    report.error(name, rowError);
    return false;
  }
  // The image's last bytes reach the disk only when the module closes it, and the
  // module does not look at what a close returns: the output knows.
  if (cut.failed()) {
    report.error(output, cut.error());
    return false;
  }
  if (status == host::kErrorFileFormat && image.width > CUT_ANY_CONTENT_WIDTH) {
    // Rows were all given and written, and only a row this wide can pack past the
    // 65535 bytes a row's length word can say.
    report.error(name,
                 "a row is too noisy to pack into a CUT row (more than 65535 bytes packed); "
                 "at most " +
                     std::to_string(CUT_ANY_CONTENT_WIDTH) + " pixels of any content fit a row");
    return false;
  }
  if (status != host::kSuccess) {
    report.error(name, host::statusText(status));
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
    report.note(name, std::string("transparency composited over ") + colour + " (CUT has none)");
  }
  std::vector<std::string> others;
  findPalette(output, others);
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
  if (std::string problem = bindSource(options, input, files, source, notes); !problem.empty())
    return failure(problem);
  host::CutInfo info = host::queryInfo(filter, kImageKey, files.table());
  if (info.status == host::kErrorFileFormat) {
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
  if (info.status != host::kSuccess)
    return failure(imageStatusText(info.status, files.reads(kImageKey)));
  sys::PathInfo file = sys::pathInfo(input, true);
  if (input != "-" && !file.exists)
    return failure(std::string("cannot open (") + std::strerror(errno) + ")");
  uint64_t size = source.inMemory ? source.standardInput.size() : file.size;
  const PaletteState& state = source.paletteState;
  if (options.json) {
    // The module's fields under their own names; the palette's state in the words the
    // human line and the warnings use, with the reason.
    std::string palette =
        "{\"file\": " + (source.palette.empty() ? "null" : jsonString(source.palette)) +
        ", \"state\": \"" + state.word() + "\"";
    if (state.kind != PaletteState::kOk) palette += ", \"reason\": " + jsonString(state.problem);
    palette += "}";
    report.output("{\"file\": " + jsonString(name) + ", \"size\": " + std::to_string(size) +
                  ", \"width\": " + std::to_string(info.width) +
                  ", \"height\": " + std::to_string(info.height) +
                  ", \"bitsPerPixel\": " + std::to_string(info.bitsPerPixel) +
                  ", \"imageSize\": " + std::to_string(info.imageSize) + ", \"compression\": " +
                  jsonString(info.compression) + ", \"palette\": " + palette + "}");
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

// Every file a command reads for input: the image, and for decode the palette it
// would use (found beside it, or --palette).
std::vector<std::string> filesRead(const Options& options, const std::string& input, bool encode) {
  std::vector<std::string> read;
  if (input != "-") read.push_back(input);
  if (encode) return read;
  std::vector<std::string> others;
  std::string palette = paletteFor(options, input, others);
  if (!palette.empty()) read.push_back(palette);
  return read;
}

// Before anything is written: two inputs that would write one output, or an output that
// would replace a file some input reads, stop the whole batch.
bool outputsCollide(const Options& options, const char* command) {
  if (std::strcmp(command, "info") == 0 || options.output == "-") return false;
  const bool encode = std::strcmp(command, "encode") == 0;
  std::map<std::string, std::string> writers, readers;
  for (const std::string& input : options.inputs) {
    for (const std::string& read : filesRead(options, input, encode)) {
      std::string identity = sys::fileIdentity(read);
      if (!identity.empty()) readers.emplace(identity, read);
    }
  }
  bool collide = false;
  for (const std::string& input : options.inputs) {
    std::string output = outputFor(options, input, encode ? ".cut" : ".png");
    std::vector<std::string> written{output};
    if (encode) written.push_back(paletteOf(output));
    for (const std::string& w : written) {
      std::string k = sys::fileKey(w);
      if (auto other = writers.find(k); other != writers.end() && other->second != input) {
        sys::writeText(stderr, "cutconv: " + other->second + " and " + input +
                                   " would both write " + w + "; nothing written\n");
        collide = true;
      }
      writers.emplace(k, input);
      if (auto read = readers.find(sys::fileIdentity(w)); read != readers.end()) {
        sys::writeText(stderr, "cutconv: " + read->second + " would be replaced by the output of " +
                                   input + "; nothing written\n");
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
  std::atomic<size_t> nextInput{0};
  size_t printed = 0, completed = 0, failed = 0;
  const bool progress = !options.quiet && total > 1 && sys::isTerminal(sys::standardError());
  auto flush = [&] {
    // Under the lock: print every report whose turn has come.
    while (printed < total && done[printed]) {
      if (progress) std::fputs("\r\033[K", stderr);
      sys::writeText(stderr, reports[printed].errText());
      sys::writeText(stdout, reports[printed].outText());
      std::fflush(stdout);
      if (reports[printed].failed()) ++failed;
      ++printed;
    }
    if (progress && completed < total) {
      sys::writeText(stderr, "\r\033[K[" + std::to_string(completed) + "/" + std::to_string(total) +
                                 "] " + options.inputs[printed < total ? printed : total - 1]);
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
  OutputFile::syncRenamedFolders();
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
