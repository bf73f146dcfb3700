// SPDX-License-Identifier: MIT
#include "tools/cutconv/command_files.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "tools/cutconv/commands.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/system.h"

namespace cutconv {

// Names a command's files and finds the reasons not to start on them. A problem comes back as
// text, and an empty string means go ahead. outputFor picks a path from -o, the number of inputs
// and the command's table entry; checkOutput takes such a path, asks inputProblem about the input
// first, then looks at the output and palette on disk.
std::string displayName(const std::string& input) {
  return input == "-" ? "(standard input)" : input;
}

std::string outputFor(const Options& options, const std::string& input, Command command) {
  std::string beside = withExtension(input == "-" ? "stdin" : input, entryOf(command).writes);
  if (options.output.empty()) return beside;
  if (options.output == "-") return "-";
  // With several inputs the name is joined even when -o is no folder, since one file cannot hold
  // them all. Decoding in/a.cut with -o out, a folder, gives out/a.png.
  if (isFolder(options.output) || options.inputs.size() > 1)
    return joinPath(options.output, fileName(beside));
  return options.output;
}

std::string inputProblem(const std::string& input) {
  if (input == "-") return "";
  sys::PathInfo info = sys::pathInfo(input, true);
  if (!info.exists) return std::string("cannot open (") + std::strerror(errno) + ")";
  if (info.isFolder) return "is a directory";
  return "";
}

std::string checkOutput(const Options& options, const std::string& input, const std::string& output,
                        const std::string& palette) {
  if (std::string problem = inputProblem(input); !problem.empty()) return problem;
  if (output == "-") return "";
  if (!isFolder(parentOf(output)))
    return "the output folder " + parentOf(output) + " does not exist";
  if (!palette.empty() && hasPalExtension(output))
    return "the output " + output + " would be its own palette file; choose another name";
  if (options.force) return "";
  // A device or pipe is written into, not replaced.
  for (const std::string& written : {output, palette}) {
    if (!written.empty() && exists(written) && !isDeviceOrPipe(written))
      return written + " exists (use --force to replace it)";
  }
  return "";
}

}  // namespace cutconv
