// SPDX-License-Identifier: MIT
// cutconv: inspect, decode and encode Dr. Halo CUT images, through the codec library.

#include <cstdio>
#include <string>

#include "tools/cutconv/cleanup.h"
#include "tools/cutconv/command_line.h"
#include "tools/cutconv/commands.h"
#include "tools/cutconv/system.h"

int main(int argc, char** argv) {
  // This has to succeed before argv is parsed; a failure ends with status 2, as a usage error
  // does.
  if (!cutconv::sys::utf8Arguments(argc, argv)) {
    std::fputs("cutconv: cannot read the command line\n", stderr);
    return 2;
  }
  const cutconv::CommandLine line = cutconv::parseCommandLine(argc, argv);
  // Help and version end with 0 and a usage error with 2, before any command runs; only kRun
  // leaves the switch.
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
  // Reached only for kRun, and ahead of runCommand so that it is in place when the command starts.
  cutconv::startSignalCleanup();
  return cutconv::runCommand(line.command, line.options);
}
