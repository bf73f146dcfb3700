// SPDX-License-Identifier: MIT
#pragma once

// The command line: one table of options drives the parsing, the refusal of an option
// its command does not use, and the options part of --help.

#include <string>
#include <vector>

#include "tools/cutconv/options.h"

namespace cutconv {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  Command command = Command::kInfo;
  Options options;
  std::string error;  // kUsageError: what to tell the user
};

// argv as UTF-8. The checks that need the file system (is -o a folder, is standard
// output a terminal) are made here too, so that a usage error stops before any work.
CommandLine parseCommandLine(int argc, char** argv);

// The text of --help.
std::string helpText();

// An option of the table as the command line spells it, for what is made from the table
// besides the parser (the bash completion).
struct OptionSpelling {
  std::string shortName;  // "-o", or empty
  std::string longName;   // "--output"
  std::string argument;   // its name in the help ("OUT", "N"), or empty for a switch
};
// The options that do something for command, in the table's order.
std::vector<OptionSpelling> optionsFor(Command command);

}  // namespace cutconv
