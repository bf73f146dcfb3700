#pragma once

// The command line: one table of options drives the parsing, the refusal of an option
// its command does not use, and the options part of --help.

#include <string>

#include "tools/cutconv/commands.h"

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

}  // namespace cutconv
