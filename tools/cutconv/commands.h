// SPDX-License-Identifier: MIT
#pragma once

// The command table: each command's name, its help, what it reads and writes, and its
// function. The parsing, --help, the check that outputs do not collide and the bash
// completion are made from it, so a command is one entry and its code.

#include <span>
#include <string>

#include "tools/cutconv/one_input.h"
#include "tools/cutconv/options.h"

namespace cutconv {

struct CommandEntry {
  Command command;
  const char* name;      // on the command line
  const char* synopsis;  // the help's left column: "decode FILE.cut..."
  const char* help;      // the help's lines beside it, '\n' between them
  const char* reads;     // the extension of each input: ".cut" or ".png"
  bool readsPalette;     // and the palette beside it, or --palette's
  const char* writes;    // the extension of each output, or "" for none (info)
  bool writesPalette;    // and a palette beside the output
  // The output is named after the input (FILE OUT), not made from its name, and is a
  // file made for it, so it is replaced.
  bool outputNamed;
  bool (*each)(const Options&, const Input&, Report&);
};

// In the order --help lists them.
std::span<const CommandEntry> commandTable();
const CommandEntry& entryOf(Command command);
// The entry of that name, or null for a name that is no command.
const CommandEntry* commandNamed(const std::string& name);

// The exit status: 0 when every file succeeded, 1 when any failed.
int runCommand(Command command, const Options& options);

}  // namespace cutconv
