// SPDX-License-Identifier: MIT
// cutconv on a big folder: decode (-j 8) and info of n small CUTs in one folder, half of
// them with a palette beside them, for n of 1k, 4k, 16k and 40k. The time per file
// stays flat when the batch lists the folder once, where a listing per input grows it
// with n. Usage: bench_cutconv_folder

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/images.h"
#include "toolkit/host/images.h"

namespace {

namespace fs = std::filesystem;

// Seconds cutconv took with args, run in folder (names stay short on its command line);
// negative when it failed.
double runIn(const fs::path& folder, const std::vector<std::string>& args) {
  std::fflush(stdout);
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(CUTCONV_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CUTCONV_PATH, argv.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0 ? seconds : -1;
}

}  // namespace

int main() {
  const fs::path dir =
      fs::temp_directory_path() / ("bench-cutconv-folder-" + std::to_string(getpid()));
  // One small picture and its palette, copied under every name.
  fs::create_directories(dir);
  host::Image image;
  image.width = image.height = 3;
  image.pixels = {1, 2, 3, 2, 2, 2, 3, 2, 1};
  for (int i = 0; i < 1024; ++i) image.palette[i] = static_cast<uint8_t>(i * 37);
  const fs::path cut = dir / "one.cut", pal = dir / "one.PAL";
  if (host::saveImage(bench::filter(), cut.string().c_str(), host::kernelFiles(), image) != 1) {
    fs::remove_all(dir);
    return 1;
  }
  std::printf("%8s %12s %14s %12s %14s\n", "files", "decode s", "per file ms", "info s",
              "per file ms");
  int status = 0;
  for (int n : {1000, 4000, 16000, 40000}) {
    fs::remove_all(dir / "pictures");
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "pictures");
    fs::create_directories(dir / "out");
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      const std::string stem = "p" + std::to_string(i);
      fs::copy_file(cut, dir / "pictures" / (stem + ".cut"));
      if (i % 2 == 0) fs::copy_file(pal, dir / "pictures" / (stem + ".PAL"));
      names.push_back(stem + ".cut");
    }
    std::vector<std::string> decode{"decode", "-q", "-j", "8", "-o", "../out"};
    decode.insert(decode.end(), names.begin(), names.end());
    std::vector<std::string> info{"info", "-j", "8"};
    info.insert(info.end(), names.begin(), names.end());
    const double decodeSeconds = runIn(dir / "pictures", decode);
    const double infoSeconds = runIn(dir / "pictures", info);
    if (decodeSeconds < 0 || infoSeconds < 0) status = 1;
    std::printf("%8d %12.2f %14.3f %12.2f %14.3f\n", n, decodeSeconds, 1000 * decodeSeconds / n,
                infoSeconds, 1000 * infoSeconds / n);
  }
  fs::remove_all(dir);
  return status;
}
