// SPDX-License-Identifier: MIT
#include "tools/cutconv/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>
#include <type_traits>
#include <vector>

#include "tools/cutconv/commands.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// Turns argv into a CommandLine, and prints the same option table as help. parseCommandLine reads
// the arguments once: each option is looked up in kOptions and stored in Options through its
// member pointer or set function, while the first mistake and the options given are remembered.
// Only a line without help, version or mistake goes on to checked, which needs all of it because
// options may stand before the command. Each option's commands are a mask with one bit per
// Command.
constexpr unsigned bit(Command command) { return 1u << static_cast<unsigned>(command); }
// Masks are joined with | and tested with & in commandList, checked and optionsFor. The shift
// needs every Command value to stay below the bit width of unsigned.
constexpr unsigned kInfo = bit(Command::kInfo), kDecode = bit(Command::kDecode),
                   kEncode = bit(Command::kEncode), kThumbnail = bit(Command::kThumbnail),
                   kEvery = ~0u;  // every command of the table, those added later too

// The two names must be lower case, while hex digits may be either case. On failure colour keeps
// what it held. "#ff8000" is cut into "ff", "80" and "00", which gives 255, 128, 0.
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
  // All six digits are tested before std::stoi runs, as it would read "1g" as 1 and throw on "gg".
  // The cast to unsigned char keeps isxdigit defined for bytes above 127.
  for (size_t i = 1; i < 7; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  for (int c = 0; c < 3; ++c)
    colour[c] = static_cast<uint8_t>(std::stoi(text.substr(1 + 2 * c, 2), nullptr, 16));
  return true;
}

// Sets the Options field to a decimal number from low to high.
template <auto field, long low, long high>
bool setNumber(Options& options, const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The end pointer refuses trailing text such as "4x". Empty text needs its own test: strtol
  // gives 0 with end at the terminator, which a range starting at 0 would accept. A number too
  // large for long comes back as the largest long, so the range refuses it as long as high is
  // smaller.
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  // The cast checks nothing, so low and high must both fit the field's type.
  options.*field = static_cast<std::remove_reference_t<decltype(options.*field)>>(value);
  return true;
}

// An entry takes one of three forms: an action other than kRun, a switch with flag, or an argument
// with set and needs. The parser follows these pointers without testing them, so an entry with
// neither action nor argument must have a flag, and one with an argument must have both set and
// needs.
struct Option {
  char shortName = 0;              // 0: none
  const char* longName = nullptr;  // with its dashes
  const char* argument = nullptr;  // the argument's name in the help; null for a switch
  unsigned commands = kEvery;      // the commands it does something for
  const char* help = nullptr;      // lines after the first are indented under it
  // A switch: the field it sets, and to what.
  bool Options::*flag = nullptr;
  // Lets two options share a field: --dither sets it true and --no-dither sets it false, so the
  // later one on the line wins.
  bool flagValue = true;
  // An option with an argument: takes it, or false when it is not one the option takes;
  // and what the usage error then says it must be ("--jobs needs ...").
  bool (*set)(Options& options, const std::string& argument) = nullptr;
  const char* needs = nullptr;
  CommandLine::Action action = CommandLine::Action::kRun;
};

// The order here is the order in the help and in optionsFor. Every entry needs a longName and a
// help text, since both are read without a null test. The set functions that take a name store it
// first and then refuse it if empty, which is harmless because the mistake ends the run.
const Option kOptions[] = {
    {.shortName = 'o',
     .longName = "--output",
     .argument = "OUT",
     .commands = kDecode | kEncode,
     .help = "for one input, the output file (or a folder to put it in);\n"
             "for several inputs, an existing folder. By default each\n"
             "output goes beside its input: IN.png, or IN.cut and IN.PAL.\n"
             "decode -o - writes the PNG to standard output",
     .set = [](Options& o, const std::string& a) { return !(o.output = a).empty(); },
     .needs = "a file or folder name"},
    {.shortName = 'f',
     .longName = "--force",
     .commands = kDecode | kEncode,
     .help = "replace existing outputs (whole, keeping their permissions,\n"
             "owner and group; a symbolic link is written through).\n"
             "Without it an existing file is an error; a device or pipe\n"
             "is written into either way",
     .flag = &Options::force},
    {.shortName = 'q',
     .longName = "--quiet",
     .help = "no progress line and no notes; warnings and errors are\n"
             "still printed",
     .flag = &Options::quiet},
    {.shortName = 'j',
     .longName = "--jobs",
     .argument = "N",
     .commands = kInfo | kDecode | kEncode,
     .help = "convert N files at once (default: the number of cores)",
     .set = setNumber<&Options::jobs, 1, 1024>,
     .needs = "a number of files from 1 to 1024"},
    {.longName = "--palette",
     .argument = "FILE",
     .commands = kDecode | kInfo | kThumbnail,
     .help = "decode, info, thumbnail: use FILE as the palette",
     .set = [](Options& o, const std::string& a) { return !(o.palette = a).empty(); },
     .needs = "a file name"},
    {.longName = "--salvage",
     .commands = kDecode,
     .help = "decode: keep the rows before damage in a damaged CUT, fill\n"
             "the rest with index 0, and say which rows were lost",
     .flag = &Options::salvage},
    {.longName = "--json",
     .commands = kInfo,
     .help = "info: one JSON object per line (JSON Lines), failures too;\n"
             "names are UTF-8, a byte that is not is written \\u00XX,\n"
             "and such a name's bytes are given in hex as fileBytes",
     .flag = &Options::json},
    {.longName = "--dither",
     .commands = kEncode,
     .help = "encode: dither when a picture has more than 256 colours\n"
             "and must be quantised (the default)",
     .flag = &Options::dither},
    {.longName = "--no-dither",
     .commands = kEncode,
     .help = "encode: quantise without dithering",
     .flag = &Options::dither,
     .flagValue = false},
    {.longName = "--background",
     .argument = "COLOR",
     .commands = kEncode,
     .help = "encode: what transparent pixels are composited over,\n"
             "#rrggbb, white or black (default white)",
     .set = [](Options& o, const std::string& a) { return parseColour(a, o.background); },
     .needs = "#rrggbb, white or black"},
    {.longName = "--png-level",
     .argument = "N",
     .commands = kDecode,
     .help = "decode: zlib level of the PNG, 0 to 9 (default 3)",
     .set = setNumber<&Options::pngLevel, 0, 9>,
     .needs = "a level from 0 to 9"},
    {.shortName = 's',
     .longName = "--size",
     .argument = "N",
     .commands = kThumbnail,
     .help = "thumbnail: the square the picture is shrunk to fit, in\n"
             "pixels (default 256); a smaller picture keeps its size",
     .set = setNumber<&Options::thumbnailSize, 1, 65535>,
     .needs = "a size from 1 to 65535 pixels"},
    {.shortName = 'h',
     .longName = "--help",
     .help = "show this help",
     .action = CommandLine::Action::kHelp},
    {.longName = "--version", .help = "show the version", .action = CommandLine::Action::kVersion},
};

// helpText puts the command entries after this part and the option entries after kHelpMiddle. Each
// part ends in a newline so that the next entry starts on a line of its own.
constexpr char kHelpHead[] =
    "Usage: cutconv COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Inspect and convert Dr. Halo CUT images (8-bit, palette-indexed). A CUT file keeps\n"
    "its colours in a palette file beside it: same name, extension .PAL (found in any\n"
    "case: x.PAL first, then x.pal, x.Pal, ...). A CUT and its palette live together\n"
    "beside the file that holds the pixels: when a .cut is a symbolic link, its .PAL is\n"
    "the one beside the link's target (for reading: the one beside the target when there\n"
    "is one, else the one beside the link).\n"
    "\n"
    "Commands:\n";

constexpr char kHelpMiddle[] =
    "\n"
    "A FILE of - is standard input; decode and encode then need -o, and a folder given\n"
    "to -o gets stdin.png or stdin.cut.\n"
    "\n"
    "Options:\n";

constexpr char kHelpTail[] =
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
    "that would replace an input, stop the batch before anything is written. A target\n"
    "that is a device or pipe (links followed; NUL on Windows) is written into as it is,\n"
    "with no temporary and no rename, and keeps what a failed run wrote; encode refuses\n"
    "one, as it replaces a CUT and its palette together or not at all. Neither a\n"
    "terminal (CON on Windows), which changes the bytes, nor a folder is an output.\n"
    "\n"
    "With several files, a progress line goes to stderr when it is a terminal, and a\n"
    "summary line when any failed. A file that fails is reported on stderr with the\n"
    "reason, and the others go on.\n"
    "\n"
    "Exit status: 0 when every file succeeded, 1 when any failed, 2 for a usage error.\n";

// The column where an option's help starts.
constexpr size_t kHelpColumn = 24;

// Expects the dashes but not "=value". The match is exact, so a shortened --out is unknown.
const Option* findLong(const std::string& name) {
  for (const Option& option : kOptions) {
    if (name == option.longName) return &option;
  }
  return nullptr;
}

const Option* findShort(char name) {
  for (const Option& option : kOptions) {
    if (option.shortName != 0 && option.shortName == name) return &option;
  }
  return nullptr;
}

// "decode and encode": the commands of a mask, in the table's order.
std::string commandList(unsigned commands, const char* lastJoin = " and ") {
  // Bits that stand for no command in the table add nothing, so kEvery lists just the commands
  // there are.
  std::vector<std::string> names;
  for (const CommandEntry& c : commandTable()) {
    if (commands & bit(c.command)) names.push_back(c.name);
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    // Only the last name gets lastJoin: the mask of --palette gives "info, decode and thumbnail",
    // and a mask of one command gives the bare name.
    if (i > 0) list += i + 1 == names.size() ? lastJoin : ", ";
    list += names[i];
  }
  return list;
}

// The folder is cut off first, so the dot in "out.d/picture" is not taken for an extension and the
// result is empty. "A.B.PNG" gives ".png", from the last dot on.
std::string lowerExtension(const std::string& path) {
  std::string name = fileName(path);
  size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The formats a name's extension says, in the words the refusals use: "a PNG".
struct Format {
  const char* extension;
  const char* name;
};
constexpr Format kFormats[] = {{".png", "PNG"}, {".cut", "CUT file"}, {".pal", "palette file"}};

// The format's name, or empty for an extension of none.
std::string formatName(const std::string& extension) {
  // Compares exactly, so a name from the user must go through lowerExtension first. The empty
  // writes of info matches nothing and stays empty, which checked uses to tell that a command has
  // no output.
  for (const Format& f : kFormats) {
    if (extension == f.extension) return f.name;
  }
  return "";
}

CommandLine usageError(CommandLine line, const std::string& message) {
  line.action = CommandLine::Action::kUsageError;
  line.error = message;
  return line;
}

// The checks of a whole command line, once every argument is known.
CommandLine checked(CommandLine line, const std::string& command,
                    const std::vector<std::pair<std::string, const Option*>>& given) {
  // A reference into line, so the tests further down see the output and inputs as the outputNamed
  // step leaves them.
  const Options& options = line.options;
  if (command.empty()) return usageError(line, "no command; use " + commandList(kEvery, " or "));
  const CommandEntry* entry = commandNamed(command);
  if (entry == nullptr) return usageError(line, "unknown command " + command);
  line.command = entry->command;
  if (options.inputs.empty()) return usageError(line, "no input files");
  // What it writes: "PNG", or empty for nothing.
  const std::string writes = formatName(entry->writes);
  // For "thumbnail a.cut b.png" the second name moves to output and one input remains, so the
  // tests for several inputs do not apply. force is set directly and never enters given; a typed
  // -f is still refused by the loop below, as is -o.
  if (entry->outputNamed) {
    if (options.inputs.size() != 2) {
      return usageError(line, command + " takes a " + formatName(entry->reads) + " and the " +
                                  writes + " to write");
    }
    // The output is a file the thumbnailer made for it.
    line.options.output = options.inputs[1];
    line.options.inputs.pop_back();
    line.options.force = true;
  }
  // An option that does nothing for the command is a mistake to say, not to ignore.
  for (const auto& [spelled, option] : given) {
    // The first unsuitable option is the one reported: encode with --json gives "--json does
    // nothing for encode (it goes with info)".
    if (!(option->commands & bit(line.command))) {
      return usageError(line, spelled + " does nothing for " + command + " (it goes with " +
                                  commandList(option->commands) + ")");
    }
  }
  if (entry->writesPalette && options.output == "-") {
    return usageError(line, command + " cannot write to standard output: a " + writes +
                                " needs its .PAL file beside it");
  }
  // An output named for another format would hold what its name denies (a palette's
  // name is the writer's own palette's, which the output checks say).
  if (!options.output.empty() && options.output != "-" && !isFolder(options.output)) {
    const std::string extension = lowerExtension(options.output);
    const std::string named = formatName(extension);
    // Decoding to x.cut is refused as "named as a CUT file", while x.tmp or a name without
    // extension passes, because formatName knows no format for it.
    if (!named.empty() && extension != entry->writes &&
        !(entry->writesPalette && extension == ".pal"))
      return usageError(line, command + " writes a " + writes + "; " + options.output +
                                  " is named as a " + named);
  }
  if (options.output == "-" && options.inputs.size() > 1)
    return usageError(line, "-o - takes one input");
  // Standard input has no place of its own for an output to go beside. info passes because it
  // writes nothing.
  if (options.output.empty() && !writes.empty()) {
    for (const std::string& input : options.inputs) {
      if (input == "-") {
        // A command that writes a palette is not offered -, which was refused for it above.
        return usageError(line, command + " of standard input needs -o (a file or a folder" +
                                    (!entry->writesPalette ? ", or - for standard output)" : ")"));
      }
    }
  }
  // outputFor relies on this test: with several inputs it joins each name to -o without asking
  // whether that is a folder.
  if (options.inputs.size() > 1 && !options.output.empty() && !isFolder(options.output)) {
    return usageError(line, "with several inputs, -o must name an existing folder (" +
                                options.output + " is not)");
  }
  // By now encode has been refused and info cannot have an output, so what would go to the
  // terminal is a PNG.
  if (options.output == "-" && sys::isTerminal(sys::standardOutput()))
    return usageError(line, "standard output is a terminal; not writing a PNG there");
  return line;
}

}  // namespace

namespace {

// A line of the help: what is described on the left, its lines from kHelpColumn on.
std::string helpEntry(const std::string& left, const char* help) {
  const std::string indent(kHelpColumn, ' ');
  // At least two blanks must remain before the help column. "  -o, --output OUT" is 18 characters
  // and gets 6 blanks; "  thumbnail FILE.cut OUT.png" is 28, so its help starts on the next line.
  std::string text = left.size() + 2 <= kHelpColumn
                         ? left + std::string(kHelpColumn - left.size(), ' ')
                         : left + "\n" + indent;
  for (const char* c = help; *c != '\0'; ++c) {
    text += *c;
    // Indents whatever follows a newline, so a help text must not end in one or a line of blanks
    // would appear.
    if (*c == '\n') text += indent;
  }
  return text + '\n';
}

}  // namespace

std::string helpText() {
  std::string text = kHelpHead;
  for (const CommandEntry& command : commandTable())
    text += helpEntry(std::string("  ") + command.synopsis, command.help);
  text += kHelpMiddle;
  for (const Option& option : kOptions) {
    // Four blanks take the place of "-o, ", which keeps the long names in one column.
    std::string left = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    left = "  " + left + option.longName;
    if (option.argument != nullptr) left += std::string(" ") + option.argument;
    text += helpEntry(left, option.help);
  }
  return text + kHelpTail;
}

std::vector<OptionSpelling> optionsFor(Command command) {
  std::vector<OptionSpelling> spellings;
  for (const Option& option : kOptions) {
    if (!(option.commands & bit(command))) continue;
    // A missing argument name is null in the table and must become an empty string, as a
    // std::string cannot be built from null.
    spellings.push_back({option.shortName != 0 ? std::string("-") + option.shortName : "",
                         option.longName, option.argument != nullptr ? option.argument : ""});
  }
  return spellings;
}

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine line;
  // hardware_concurrency may return 0 when the number is not known, and at least one job is
  // needed. A later -j replaces this default.
  line.options.jobs = std::max(1u, std::thread::hardware_concurrency());
  // Help and the version win wherever they stand as options, so the whole line is read
  // before a mistake in it is told; what follows -- and an option's argument are not
  // options, even when they are spelled -h.
  CommandLine::Action wanted = CommandLine::Action::kRun;
  std::string mistake;
  // Keeps only the first mistake and lets the reading go on, so that a -h further along is still
  // found.
  auto wrong = [&](const std::string& message) {
    if (mistake.empty()) mistake = message;
  };
  std::string command;
  bool optionsEnded = false;
  std::vector<std::pair<std::string, const Option*>> given;  // as spelled, and which
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The empty test must come before arg[0] is looked at. A lone - is a name, not an option, and
    // after -- everything is a name.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      // The first name is the command and the others are inputs, wherever options stand between
      // them.
      if (command.empty())
        command = arg;
      else
        line.options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A switch, or an option with its argument: what is attached to it (-oFILE,
    // --output=FILE), else the next argument.
    auto use = [&](const Option& option, const std::string& spelled, bool attached,
                   const std::string& text) {
      if (option.action != CommandLine::Action::kRun) {
        // Between help and version the first one wins: "--version -h" shows the version.
        if (wanted == CommandLine::Action::kRun) wanted = option.action;
        return;
      }
      given.emplace_back(spelled, &option);
      if (option.argument == nullptr) {
        line.options.*option.flag = option.flagValue;
        return;
      }
      // An attached but empty argument, as in "--output=", does not fall back to the next one; it
      // goes to set, which refuses it.
      if (!attached && i + 1 == argc) return wrong(spelled + " needs " + option.needs);
      // The ++i moves the outer loop past the argument, so in "-o -h" the -h is a file name. It is
      // skipped even when set refuses it, and so cannot be mistaken for the command.
      if (!option.set(line.options, attached ? text : argv[++i]))
        wrong(spelled + " needs " + option.needs);
    };
    if (arg[1] != '-') {
      // Short options, combined (-qf) or with an argument attached (-oFILE, -j4).
      for (size_t k = 1; k < arg.size(); ++k) {
        const std::string spelled = std::string("-") + arg[k];
        const Option* option = findShort(arg[k]);
        // The letters after an unknown one are still read, so "-xh" shows the help.
        if (option == nullptr) {
          wrong("unknown option " + spelled);
          continue;
        }
        use(*option, spelled, k + 1 < arg.size(), arg.substr(k + 1));
        // The rest of the word was this option's argument: in "-qoFILE" q is a switch, o takes
        // "FILE", and without the break F would be looked up as an option.
        if (option->argument != nullptr) break;
      }
      continue;
    }
    // Only the first = splits, so "--output=a=b" names the file "a=b".
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = findLong(name);
    // A switch takes no value, so "--force=1" is reported whole as an unknown option.
    if (option == nullptr || (option->argument == nullptr && equals != std::string::npos)) {
      wrong("unknown option " + arg);
      continue;
    }
    use(*option, name, equals != std::string::npos,
        equals == std::string::npos ? "" : arg.substr(equals + 1));
  }
  // Comes before the test for mistakes, so "-x --help" shows the help and the unknown option is
  // dropped.
  if (wanted != CommandLine::Action::kRun) {
    line.action = wanted;
    return line;
  }
  if (!mistake.empty()) return usageError(std::move(line), mistake);
  // Reached only when every option was known and its argument accepted, so checked can rely on the
  // values in options.
  return checked(std::move(line), command, given);
}

}  // namespace cutconv
