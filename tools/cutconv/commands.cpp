// The commands. Every file goes through the filter's exports by way of the host
// library, as a toolkit's file layer would use them, with cutconv's own I/O table: the
// module sees short names that the table maps to the real files, so paths of any
// length work and the module touches nothing else. One file's failure is reported and
// the others go on; with -j, files run on threads of their own and report in order.

#include "tools/cutconv/commands.h"

#include "tools/cutconv/batch.h"
#include "tools/cutconv/one_input.h"

namespace cutconv {

namespace {

struct CommandEntry {
  Command command;
  const char* name;
  const char* extension;
  OneFile each;
};

constexpr CommandEntry kCommands[] = {
    {Command::kInfo, "info", "", infoOne},
    {Command::kDecode, "decode", ".png", decodeOne},
    {Command::kEncode, "encode", ".cut", encodeOne},
    {Command::kThumbnail, "thumbnail", ".png", thumbnailOne},
};

const CommandEntry& entry(Command command) {
  for (const CommandEntry& e : kCommands) {
    if (e.command == command) return e;
  }
  return kCommands[0];
}

}  // namespace

const char* commandName(Command command) { return entry(command).name; }

bool commandNamed(const std::string& name, Command& command) {
  for (const CommandEntry& e : kCommands) {
    if (name == e.name) {
      command = e.command;
      return true;
    }
  }
  return false;
}

const char* outputExtension(Command command) { return entry(command).extension; }

int runCommand(Command command, const FilterModule& filter, const Options& options) {
  return forEachInput(filter, options, command, entry(command).each);
}

}  // namespace cutconv
