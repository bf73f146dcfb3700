// SPDX-License-Identifier: MIT
// The commands. Every file's bytes go through the codec library, which holds the CUT
// and palette rules, and cutconv's own files. One file's failure is reported and the
// others go on; with -j, files run on threads of their own and report in order.

#include "tools/cutconv/commands.h"

#include "tools/cutconv/batch.h"

namespace cutconv {

namespace {

constexpr CommandEntry kCommands[] = {
    {.command = Command::kInfo,
     .name = "info",
     .synopsis = "info FILE.cut...",
     .help = "one line per file: size, bits per pixel, image size,\n"
             "compression, file size and the palette's state",
     .reads = ".cut",
     .readsPalette = true,
     .writes = "",
     .writesPalette = false,
     .outputNamed = false,
     .each = infoOne},
    {.command = Command::kDecode,
     .name = "decode",
     .synopsis = "decode FILE.cut...",
     .help = "write each image as an 8-bit palette PNG (indices and\n"
             "palette unchanged); an image without a usable .PAL file\n"
             "gets the default grey palette, and cutconv says why",
     .reads = ".cut",
     .readsPalette = true,
     .writes = ".png",
     .writesPalette = false,
     .outputNamed = false,
     .each = decodeOne},
    {.command = Command::kEncode,
     .name = "encode",
     .synopsis = "encode FILE.png...",
     .help = "write each PNG as a CUT file and its .PAL palette file",
     .reads = ".png",
     .readsPalette = false,
     .writes = ".cut",
     .writesPalette = true,
     .outputNamed = false,
     .each = encodeOne},
    {.command = Command::kThumbnail,
     .name = "thumbnail",
     .synopsis = "thumbnail FILE.cut OUT.png",
     .help = "write the picture, shrunk to fit -s SIZE, as an RGB PNG,\n"
             "replacing OUT.png (the desktop's thumbnailers run this);\n"
             "without a usable palette it fails and writes nothing",
     .reads = ".cut",
     .readsPalette = true,
     .writes = ".png",
     .writesPalette = false,
     .outputNamed = true,
     .each = thumbnailOne},
};

}  // namespace

std::span<const CommandEntry> commandTable() { return kCommands; }

const CommandEntry& entryOf(Command command) {
  for (const CommandEntry& e : kCommands) {
    if (e.command == command) return e;
  }
  return kCommands[0];
}

const CommandEntry* commandNamed(const std::string& name) {
  for (const CommandEntry& e : kCommands) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

int runCommand(Command command, const Options& options) {
  return forEachInput(options, entryOf(command));
}

}  // namespace cutconv
