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
#include "tools/cutconv/cut_input.h"
#include "tools/cutconv/output_file.h"
#include "tools/cutconv/paths.h"
#include "tools/cutconv/system.h"

namespace cutconv {

namespace {

// Every file a command reads for input: the image, and for decode the palette it
// would use (found beside it, or --palette).
std::vector<std::string> filesRead(const Options& options, const std::string& input, bool encode) {
  std::vector<std::string> read;
  if (input != "-") read.push_back(input);
  if (encode) return read;
  std::vector<std::string> others;
  std::string palette = paletteFor(options, input, others);
  if (!palette.empty()) read.push_back(palette);
  return read;
}

// Before anything is written: two inputs that would write one output, or an output that
// would replace a file some input reads, stop the whole batch.
bool outputsCollide(const Options& options, Command command) {
  if (command == Command::kInfo || options.output == "-") return false;
  const bool encode = command == Command::kEncode;
  std::map<std::string, std::string> writers, readers;
  for (const std::string& input : options.inputs) {
    for (const std::string& read : filesRead(options, input, encode)) {
      std::string identity = sys::fileIdentity(read);
      if (!identity.empty()) readers.emplace(identity, read);
    }
  }
  bool collide = false;
  for (const std::string& input : options.inputs) {
    std::string output = outputFor(options, input, command);
    std::vector<std::string> written{output};
    if (encode) written.push_back(paletteOf(landingOf(output)));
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

int forEachInput(const FilterModule& filter, const Options& options, Command command,
                 OneFile each) {
  if (outputsCollide(options, command)) return 1;
  const size_t total = options.inputs.size();
  std::vector<Report> reports(total, Report(options.quiet));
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
        each(filter, options, options.inputs[i], reports[i]);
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
  const unsigned threads =
      static_cast<unsigned>(std::min<size_t>(std::max(1u, options.jobs), total));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  OutputFile::syncRenamedFolders();
  if (progress) std::fputs("\r\033[K", stderr);
  if (failed > 0 && total > 1)
    std::fprintf(stderr, "cutconv: %zu of %zu files failed\n", failed, total);
  return failed == 0 ? 0 : 1;
}

}  // namespace cutconv
