// cutconv: inspect, decode and encode Dr. Halo CUT images through the CUT filter
// module, loaded at run time from beside this program (or from the library folder when
// installed).

#include <cstdio>
#include <string>

#include "tools/cutconv/cleanup.h"
#include "tools/cutconv/command_line.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/system.h"

namespace {

// The module beside the program, or where an install puts it.
std::string modulePath() {
  std::string beside = hostDefaultModulePath();
  if (cutconv::exists(beside)) return beside;
  std::string installed = cutconv::joinPath(
      cutconv::parentOf(beside) + CUTCONV_INSTALLED_MODULE_DIR, cutconv::fileName(beside));
  return cutconv::exists(installed) ? installed : beside;
}

}  // namespace

int main(int argc, char** argv) {
  if (!cutconv::sys::utf8Arguments(argc, argv)) {
    std::fputs("cutconv: cannot read the command line\n", stderr);
    return 2;
  }
  const cutconv::CommandLine line = cutconv::parseCommandLine(argc, argv);
  switch (line.action) {
    case cutconv::CommandLine::Action::kHelp:
      cutconv::sys::writeText(stdout, cutconv::helpText());
      return 0;
    case cutconv::CommandLine::Action::kVersion:
      std::printf("cutconv %s\n", CUTCONV_VERSION);
      return 0;
    case cutconv::CommandLine::Action::kUsageError:
      cutconv::sys::writeText(stderr, "cutconv: " + line.error + "\nTry 'cutconv --help'.\n");
      return 2;
    case cutconv::CommandLine::Action::kRun:
      break;
  }

  cutconv::startSignalCleanup();
  FilterModule filter;
  std::string error;
  if (!hostLoadModule(modulePath(), filter, error)) {
    cutconv::sys::writeText(stderr, "cutconv: cannot load the CUT filter module: " + error + "\n");
    return 1;
  }
  int status = cutconv::runCommand(line.command, filter, line.options);
  hostUnloadModule(filter);
  return status;
}
