// cutconv: inspect, decode and encode Dr. Halo CUT images through the CUT filter
// module, loaded at run time from beside this program.

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/cutconv/cleanup.h"
#include "tools/cutconv/commands.h"
#include "tools/cutconv/outputs.h"

namespace {

constexpr char kUsage[] =
    "Usage: cutconv COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Inspect and convert Dr. Halo CUT images (8-bit, palette-indexed). A CUT file keeps\n"
    "its colours in a palette file beside it: same name, extension .PAL.\n"
    "\n"
    "Commands:\n"
    "  info FILE.cut...      one line per file: size, bits per pixel, image size,\n"
    "                        compression\n"
    "  decode FILE.cut...    write each image as an 8-bit palette PNG (indices and\n"
    "                        palette unchanged); an image without a .PAL file gets the\n"
    "                        default grey palette, and cutconv says so\n"
    "  encode FILE.png...    write each PNG as a CUT file and its .PAL palette file\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT      for one input, the output file (or a folder to put it in);\n"
    "                        for several inputs, an existing folder. By default each\n"
    "                        output goes beside its input: IN.png, or IN.cut and IN.PAL\n"
    "  -f, --force           replace existing outputs (whole; nothing of the old file\n"
    "                        remains). Without it an existing output is an error\n"
    "  -q, --quiet           no progress lines and no notes; errors are still printed\n"
    "      --json            info: one JSON object per file instead of a line\n"
    "      --dither          encode: dither when a picture has more than 256 colours\n"
    "                        and must be quantised (the default)\n"
    "      --no-dither       encode: quantise without dithering\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "encode keeps the indices and palette of palette PNGs of any bit depth; grey PNGs\n"
    "become indices with a grey palette; truecolour PNGs with at most 256 colours get an\n"
    "exact palette, and more colours are quantised. Transparency is dropped with a\n"
    "note, as CUT has none. Images wider or taller than 65535 pixels cannot be CUT files.\n"
    "CUT files and palette or grey PNGs are converted row by row, in the memory of a few\n"
    "rows; truecolour and interlaced PNGs are read whole first (choosing a palette needs\n"
    "every pixel).\n"
    "\n"
    "Every output is written beside its target under a temporary name, synced to the\n"
    "disk, and only then renamed over the target: a failed or interrupted run leaves the\n"
    "old file as it was and no temporary behind.\n"
    "\n"
    "With several files, a progress line goes to stderr when it is a terminal. A file\n"
    "that fails is reported on stderr with the reason, and the others go on.\n"
    "\n"
    "Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage error.\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "cutconv: %s\nTry 'cutconv --help'.\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cutconv::Options options;
  std::string command;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("cutconv %s\n", CUTCONV_VERSION);
      return 0;
    }
  }
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (command.empty()) command = arg; else options.inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-o" || arg == "--output") {
      if (++i == argc) return usageError(arg + " needs a file or folder name");
      options.output = argv[i];
    } else if (arg.rfind("--output=", 0) == 0) {
      options.output = arg.substr(9);
    } else if (arg == "-f" || arg == "--force") {
      options.force = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--dither") {
      options.dither = true;
    } else if (arg == "--no-dither") {
      options.dither = false;
    } else {
      return usageError("unknown option " + arg);
    }
  }
  if (command.empty()) return usageError("no command; use info, decode or encode");
  if (command != "info" && command != "decode" && command != "encode") {
    return usageError("unknown command " + command);
  }
  if (options.inputs.empty()) return usageError("no input files");
  if (options.json && command != "info") return usageError("--json goes with info");
  if (!options.output.empty() && command == "info") return usageError("info writes no files; -o does not apply");
  if (options.inputs.size() > 1 && !options.output.empty()) {
    if (!cutconv::isFolder(options.output)) {
      return usageError("with several inputs, -o must name an existing folder (" + options.output + " is not)");
    }
  }

  cutconv::startSignalCleanup();
  FilterModule filter;
  std::string error;
  if (!hostLoadModule(hostDefaultModulePath(), filter, error)) {
    std::fprintf(stderr, "cutconv: cannot load the CUT filter module: %s\n", error.c_str());
    return 1;
  }
  int status = command == "info"     ? cutconv::runInfo(filter, options)
               : command == "decode" ? cutconv::runDecode(filter, options)
                                     : cutconv::runEncode(filter, options);
  hostUnloadModule(filter);
  return status;
}
