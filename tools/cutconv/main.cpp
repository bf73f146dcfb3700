// cutconv: inspect, decode and encode Dr. Halo CUT images through the CUT filter
// module, loaded at run time from beside this program (or from ../lib when installed).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/cutconv/cleanup.h"
#include "tools/cutconv/commands.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/system.h"

namespace {

constexpr char kUsage[] =
    "Usage: cutconv COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Inspect and convert Dr. Halo CUT images (8-bit, palette-indexed). A CUT file keeps\n"
    "its colours in a palette file beside it: same name, extension .PAL (found in any\n"
    "case: x.PAL first, then x.pal, x.Pal, ...).\n"
    "\n"
    "Commands:\n"
    "  info FILE.cut...      one line per file: size, bits per pixel, image size,\n"
    "                        compression, file size and the palette's state\n"
    "  decode FILE.cut...    write each image as an 8-bit palette PNG (indices and\n"
    "                        palette unchanged); an image without a usable .PAL file\n"
    "                        gets the default grey palette, and cutconv says why\n"
    "  encode FILE.png...    write each PNG as a CUT file and its .PAL palette file\n"
    "\n"
    "A FILE of - is standard input; decode and encode then need -o, and a folder given\n"
    "to -o gets stdin.png or stdin.cut.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT      for one input, the output file (or a folder to put it in);\n"
    "                        for several inputs, an existing folder. By default each\n"
    "                        output goes beside its input: IN.png, or IN.cut and IN.PAL.\n"
    "                        decode -o - writes the PNG to standard output\n"
    "  -f, --force           replace existing outputs (whole, keeping their permissions;\n"
    "                        a symbolic link is written through). Without it an\n"
    "                        existing output is an error\n"
    "  -q, --quiet           no progress line and no notes; warnings and errors are\n"
    "                        still printed\n"
    "  -j, --jobs N          convert N files at once (default: the number of cores)\n"
    "      --palette FILE    decode, info: use FILE as the palette\n"
    "      --salvage         decode: keep the rows before damage in a damaged CUT, fill\n"
    "                        the rest with index 0, and say which rows were lost\n"
    "      --json            info: one JSON object per line (JSON Lines), failures too;\n"
    "                        names are UTF-8, a byte that is not is written \\u00XX\n"
    "      --dither          encode: dither when a picture has more than 256 colours\n"
    "                        and must be quantised (the default)\n"
    "      --no-dither       encode: quantise without dithering\n"
    "      --background COLOR\n"
    "                        encode: what transparent pixels are composited over,\n"
    "                        #rrggbb, white or black (default white)\n"
    "      --png-level N     decode: zlib level of the PNG, 0 to 9 (default 3)\n"
    "  -h, --help            show this help\n"
    "      --version         show the version\n"
    "\n"
    "encode keeps the indices and palette of palette PNGs of any bit depth; grey PNGs\n"
    "become indices with a grey palette; truecolour PNGs with at most 256 colours get an\n"
    "exact palette, and more colours are quantised. 16-bit samples are rounded to 8\n"
    "bits. Images wider or taller than 65535 pixels cannot be CUT files.\n"
    "CUT files and palette or grey PNGs are converted row by row, in the memory of a few\n"
    "rows; truecolour and interlaced PNGs are read whole first (choosing a palette needs\n"
    "every pixel).\n"
    "\n"
    "Every output is written beside its target under a temporary name, synced to the\n"
    "disk, and only then renamed over the target: a failed or interrupted run leaves the\n"
    "old file as it was and no temporary behind. Outputs that two inputs would share, or\n"
    "that would replace an input, stop the batch before anything is written.\n"
    "\n"
    "With several files, a progress line goes to stderr when it is a terminal, and a\n"
    "summary line when any failed. A file that fails is reported on stderr with the\n"
    "reason, and the others go on.\n"
    "\n"
    "Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage error.\n";

// The options that only some commands use, with those commands.
const std::pair<std::string, std::string> kOptionCommands[] = {
    {"-o", "decode and encode"},      {"--output", "decode and encode"},
    {"--palette", "decode and info"}, {"--salvage", "decode"},
    {"--png-level", "decode"},        {"--json", "info"},
    {"--dither", "encode"},           {"--no-dither", "encode"},
    {"--background", "encode"},
};

std::string lowerExtension(const std::string& path) {
  std::string name = cutconv::fileName(path);
  size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

int usageError(const std::string& message) {
  cutconv::sys::writeText(stderr, "cutconv: " + message + "\nTry 'cutconv --help'.\n");
  return 2;
}

bool parseColour(const std::string& text, std::array<uint8_t, 3>& colour) {
  if (text == "white") {
    colour = {255, 255, 255};
    return true;
  }
  if (text == "black") {
    colour = {0, 0, 0};
    return true;
  }
  if (text.size() != 7 || text[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  for (int c = 0; c < 3; ++c)
    colour[c] = static_cast<uint8_t>(std::stoi(text.substr(1 + 2 * c, 2), nullptr, 16));
  return true;
}

bool parseNumber(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// The module beside the program, or where an install puts it.
std::string modulePath() {
  std::string beside = hostDefaultModulePath();
  if (cutconv::exists(beside)) return beside;
  std::string installed = cutconv::joinPath(cutconv::parentOf(beside) + "..",
                                            cutconv::joinPath("lib", cutconv::fileName(beside)));
  return cutconv::exists(installed) ? installed : beside;
}

}  // namespace

int main(int argc, char** argv) {
  if (!cutconv::sys::utf8Arguments(argc, argv)) {
    std::fputs("cutconv: cannot read the command line\n", stderr);
    return 2;
  }
  cutconv::Options options;
  options.jobs = std::max(1u, std::thread::hardware_concurrency());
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
  std::vector<std::string> given;  // the options that belong to some commands only
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option's value: the rest of this argument, or the next one.
    auto value = [&](std::string attached, std::string& out) {
      if (!attached.empty()) {
        out = attached;
        return true;
      }
      if (i + 1 == argc) return false;
      out = argv[++i];
      return true;
    };
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (command.empty())
        command = arg;
      else
        options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] != '-') {
      // Short options, combined (-qf) or with a value attached (-oFILE, -j4).
      for (size_t k = 1; k < arg.size(); ++k) {
        char c = arg[k];
        if (c == 'f') {
          options.force = true;
        } else if (c == 'q') {
          options.quiet = true;
        } else if (c == 'o' || c == 'j') {
          if (c == 'o') given.push_back("-o");
          std::string text;
          if (!value(arg.substr(k + 1), text)) {
            return usageError(std::string("-") + c +
                              (c == 'o' ? " needs a file or folder name" : " needs a number"));
          }
          long jobs;
          if (c == 'o') {
            options.output = text;
          } else if (!parseNumber(text, 1, 1024, jobs)) {
            return usageError("-j needs a number of files from 1 to 1024");
          } else {
            options.jobs = static_cast<unsigned>(jobs);
          }
          break;
        } else {
          return usageError(std::string("unknown option -") + c);
        }
      }
      continue;
    }
    size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    given.push_back(name);
    std::string attached = equals == std::string::npos ? "" : arg.substr(equals + 1);
    std::string text;
    long number;
    if (name == "--output") {
      if (!value(attached, text)) return usageError("--output needs a file or folder name");
      options.output = text;
    } else if (name == "--jobs") {
      if (!value(attached, text) || !parseNumber(text, 1, 1024, number)) {
        return usageError("--jobs needs a number of files from 1 to 1024");
      }
      options.jobs = static_cast<unsigned>(number);
    } else if (name == "--palette") {
      if (!value(attached, text)) return usageError("--palette needs a file name");
      options.palette = text;
    } else if (name == "--background") {
      if (!value(attached, text) || !parseColour(text, options.background)) {
        return usageError("--background needs #rrggbb, white or black");
      }
    } else if (name == "--png-level") {
      if (!value(attached, text) || !parseNumber(text, 0, 9, number)) {
        return usageError("--png-level needs a level from 0 to 9");
      }
      options.pngLevel = static_cast<int>(number);
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--salvage") {
      options.salvage = true;
    } else if (arg == "--dither") {
      options.dither = true;
    } else if (arg == "--no-dither") {
      options.dither = false;
    } else {
      return usageError("unknown option " + arg);
    }
  }
  if (command.empty()) return usageError("no command; use info, decode or encode");
  cutconv::Command chosen;
  if (!cutconv::commandNamed(command, chosen)) return usageError("unknown command " + command);
  if (options.inputs.empty()) return usageError("no input files");
  // An option that does nothing for the command is a mistake to say, not to ignore.
  for (const std::string& option : given) {
    const std::string* commands = nullptr;
    for (const auto& [name, belongs] : kOptionCommands) {
      if (option == name) commands = &belongs;
    }
    if (commands != nullptr && commands->find(command) == std::string::npos) {
      return usageError(option + " does nothing for " + command + " (it goes with " + *commands +
                        ")");
    }
  }
  if (chosen == cutconv::Command::kEncode && options.output == "-") {
    return usageError(
        "encode cannot write to standard output: a CUT file needs its .PAL file beside it");
  }
  // An output named for the other format would hold what its name denies.
  if (!options.output.empty() && options.output != "-" && !cutconv::isFolder(options.output)) {
    const std::string extension = lowerExtension(options.output);
    if (chosen == cutconv::Command::kEncode && extension == ".png")
      return usageError("encode writes a CUT file; " + options.output + " is named as a PNG");
    if (chosen == cutconv::Command::kDecode && (extension == ".cut" || extension == ".pal"))
      return usageError("decode writes a PNG; " + options.output + " is named as a CUT file");
  }
  if (options.output == "-" && options.inputs.size() > 1) return usageError("-o - takes one input");
  if (options.output.empty()) {
    for (const std::string& input : options.inputs) {
      if (input == "-" && chosen != cutconv::Command::kInfo) {
        return usageError(
            command + " of standard input needs -o (a file or a folder" +
            (chosen == cutconv::Command::kDecode ? ", or - for standard output)" : ")"));
      }
    }
  }
  if (options.inputs.size() > 1 && !options.output.empty() && !cutconv::isFolder(options.output)) {
    return usageError("with several inputs, -o must name an existing folder (" + options.output +
                      " is not)");
  }
  if (options.output == "-" && cutconv::sys::isTerminal(cutconv::sys::standardOutput()))
    return usageError("standard output is a terminal; not writing a PNG there");

  cutconv::startSignalCleanup();
  FilterModule filter;
  std::string error;
  if (!hostLoadModule(modulePath(), filter, error)) {
    cutconv::sys::writeText(stderr, "cutconv: cannot load the CUT filter module: " + error + "\n");
    return 1;
  }
  int status = cutconv::runCommand(chosen, filter, options);
  hostUnloadModule(filter);
  return status;
}
