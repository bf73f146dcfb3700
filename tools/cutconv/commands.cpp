// The commands. Every file's bytes go through the codec library, which holds the CUT
// and palette rules, and cutconv's own files. One file's failure is reported and the
// others go on; with -j, files run on threads of their own and report in order.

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

int runCommand(Command command, const Options& options) {
  return forEachInput(options, command, entry(command).each);
}

}  // namespace cutconv
