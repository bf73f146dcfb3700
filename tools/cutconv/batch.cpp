// SPDX-License-Identifier: MIT
#include "tools/cutconv/batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/cutconv/command_files.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// Inputs named twice would run twice, at once with -j: the same file (by what it is,
// so through links and hard links too), or standard input. Empty, or what the usage
// error says.
std::string namedTwice(const std::vector<std::string>& inputs) {
  std::map<std::string, std::string> seen;
  for (const std::string& input : inputs) {
    // A file that is not there is known by its name; it fails on its own later.
    std::string identity = input == "-" ? "-" : sys::fileIdentity(input);
    std::string key = identity.empty() ? "name " + sys::fileKey(input) : "file " + identity;
    auto [first, added] = seen.emplace(key, input);
    if (added) continue;
    if (input == "-") return "standard input (-) is named twice; name each input once";
    if (first->second == input) return input + " is named twice; name each input once";
    return first->second + " and " + input + " are the same file; name each input once";
  }
  return "";
}

// Every file a command reads for input: the image, and the palette it would use (found
// beside it, or --palette) when it reads one.
std::vector<std::string> filesRead(const Input& input, const CommandEntry& command) {
  std::vector<std::string> read;
  if (input.name != "-") read.push_back(input.name);
  if (command.readsPalette && !input.palette.path.empty()) read.push_back(input.palette.path);
  return read;
}

// Before anything is written: two inputs that would write one output, or an output that
// would replace a file some input reads, stop the whole batch.
bool outputsCollide(const Options& options, const CommandEntry& command,
                    const std::vector<Input>& inputs) {
  if (*command.writes == '\0' || options.output == "-") return false;
  std::map<std::string, std::string> writers, readers;
  for (const Input& input : inputs) {
    for (const std::string& read : filesRead(input, command)) {
      std::string identity = sys::fileIdentity(read);
      if (!identity.empty()) readers.emplace(identity, read);
    }
  }
  bool collide = false;
  for (const Input& in : inputs) {
    const std::string& input = in.name;
    std::string output = outputFor(options, input, command.command);
    std::vector<std::string> written{output};
    if (command.writesPalette) written.push_back(paletteOf(landingOf(output)));
    for (const std::string& w : written) {
      std::string k = sys::fileKey(w);
      if (auto other = writers.find(k); other != writers.end() && other->second != input) {
        sys::writeText(stderr, "cutconv: " + other->second + " and " + input +
                                   " would both write " + w + "; nothing written\n");
        collide = true;
      }
      writers.emplace(k, input);
      if (auto read = readers.find(sys::fileIdentity(w)); read != readers.end()) {
        sys::writeText(stderr, "cutconv: " + read->second + " would be replaced by the output of " +
                                   input + "; nothing written\n");
        collide = true;
      }
    }
  }
  return collide;
}

}  // namespace

int forEachInput(const Options& options, const CommandEntry& command) {
  if (std::string twice = namedTwice(options.inputs); !twice.empty()) {
    sys::writeText(stderr, "cutconv: " + twice + "\nTry 'cutconv --help'.\n");
    return 2;
  }
  // Each input's palette is found once, here, through one listing of each folder.
  FolderNames folders;
  MemoryBudget memory(MemoryBudget::forThisProcess());
  std::vector<Input> inputs;
  for (const std::string& name : options.inputs) {
    Input& input = inputs.emplace_back(Input{name, {}, &folders, &memory});
    if (command.readsPalette) input.palette = paletteFor(options, name, folders);
  }
  if (outputsCollide(options, command, inputs)) return 1;
  const size_t total = inputs.size();
  const unsigned threads =
      static_cast<unsigned>(std::min<size_t>(std::max(1u, options.jobs), total));
  std::vector<Report> reports(total, Report(options.quiet, threads > 1));
  std::vector<bool> done(total, false);
  std::mutex mutex;
  std::atomic<size_t> nextInput{0};
  size_t printed = 0, completed = 0, failed = 0;
  const bool progress = !options.quiet && total > 1 && sys::isTerminal(sys::standardError());
  auto flush = [&] {
    // Under the lock: print every report whose turn has come.
    while (printed < total && done[printed]) {
      if (progress) std::fputs("\r\033[K", stderr);
      sys::writeText(stderr, reports[printed].errText());
      sys::writeText(stdout, reports[printed].outText());
      std::fflush(stdout);
      if (reports[printed].failed()) ++failed;
      ++printed;
    }
    if (progress && completed < total) {
      sys::writeText(stderr, "\r\033[K[" + std::to_string(completed) + "/" + std::to_string(total) +
                                 "] " + options.inputs[printed < total ? printed : total - 1]);
    }
  };
  auto worker = [&] {
    for (size_t i; (i = nextInput.fetch_add(1)) < total;) {
      // Whatever one file throws (memory, a folder read that fails) is that file's
      // failure: on a worker thread it would otherwise end the whole batch.
      try {
        command.each(options, inputs[i], reports[i]);
      } catch (const std::bad_alloc&) {
        reports[i].error(displayName(options.inputs[i]), "out of memory");
      } catch (const std::exception& e) {
        reports[i].error(displayName(options.inputs[i]), e.what());
      }
      std::lock_guard<std::mutex> lock(mutex);
      done[i] = true;
      ++completed;
      flush();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  // A write past the file size limit or into a closed pipe ends the run as its signal
  // does, whatever the inputs' own outcomes.
  sys::awaitSignalledEnd();
  OutputFile::syncRenamedFolders();
  if (progress) std::fputs("\r\033[K", stderr);
  if (failed > 0 && total > 1)
    std::fprintf(stderr, "cutconv: %zu of %zu files failed\n", failed, total);
  return failed == 0 ? 0 : 1;
}

}  // namespace cutconv
