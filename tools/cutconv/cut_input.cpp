#include "tools/cutconv/cut_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/cut_layout.h"
#include "include/cutfilter.h"
#include "toolkit/host/status.h"
#include "tools/cutconv/command_files.h"
#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// A CUT file as far as the module can read of it: the header, then at most height rows
// of a length word and 65535 bytes each; what lies past that is never read. A header no
// CUT has ends it there, so a device that never ends (/dev/zero) is read no further
// than a CUT could be.
bool readAll(sys::File file, std::vector<uint8_t>& bytes) {
  uint8_t chunk[65536];
  uint64_t bound = CutHeader::kSize;
  while (bytes.size() < bound) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(sizeof(chunk), bound - bytes.size()));
    long n = sys::readSome(file, chunk, want);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bound == CutHeader::kSize && bytes.size() >= CutHeader::kSize) {
      auto word = [&](uint32_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8);
      };
      if (word(CutHeader::kWidth) != 0 && word(CutHeader::kReserved) == 0)
        bound += uint64_t{word(CutHeader::kHeight)} * (CutRow::kLengthSize + 65535);
    }
  }
  return true;
}

}  // namespace

// A status of a request on the image, with what the table saw of its reads.
std::string imageStatusText(int32_t status, const ModuleFiles::Reads& reads) {
  if (status == CUT_ERROR_FILE_OPEN && reads.openError != 0)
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
  return "damaged: " + found +
         (delivered > 0 ? " (--salvage keeps the rows before it)"
                        : " (no row before it to salvage)");
}

PaletteChoice paletteFor(const Options& options, const std::string& input, FolderNames& names) {
  PaletteChoice choice;
  if (!options.palette.empty()) {
    choice.path = options.palette;
  } else if (input != "-") {
    choice.path = findPalette(input, choice.others, names);
  }
  return choice;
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
std::string bindSource(const Options& options, const std::string& input,
                       const PaletteChoice& palette, ModuleFiles& files, CutSource& source,
                       Report& report) {
  source.inMemory = input == "-" || !sys::pathInfo(input, true).isRegular;
  if (source.inMemory) {
    sys::File file = input == "-" ? sys::standardInput() : sys::openForReading(input);
    bool read = file != sys::kNoFile && readAll(file, source.standardInput);
    int error = errno;
    if (file != sys::kNoFile && input != "-") sys::closeFile(file);
    if (!read) return std::string("cannot read (") + std::strerror(error) + ")";
  }
  bindImage(files, input, source);
  source.palette = palette.path;
  if (!source.palette.empty()) {
    files.bindInput(kPaletteKey, source.palette);
    if (!palette.others.empty())
      report.note(displayName(input),
                  "palette " + source.palette + " chosen over " + palette.others.front());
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
  auto word = [&](uint32_t at) { return static_cast<uint32_t>(head[at] | head[at + 1] << 8); };
  width = word(CutHeader::kWidth);
  height = word(CutHeader::kHeight);
  if (got < CutHeader::kSize || width == 0 || height == 0 || word(CutHeader::kReserved) != 0) {
    problem = "not a CUT file (bad header)";
    return false;
  }
  return true;
}

}  // namespace cutconv
