// SPDX-License-Identifier: MIT
// A process that ends while other threads are inside the module: the module's process
// detach must neither wait for them nor touch what they hold, however the host came to
// have the module (loaded, linked, or on Linux preloaded).

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/stress.h"
#include "toolkit/host/module.h"

namespace {

std::string helperPath(const std::string& name) {
  std::string module = hostDefaultModulePath();
  return module.substr(0, module.find_last_of("/\\") + 1) + name +
#if defined(_WIN32)
         ".exe";
#else
         "";
#endif
}

constexpr int kTimedOut = -1000;

struct Way {
  const char* helper;
  bool preload;
};

void PrintTo(const Way& way, std::ostream* out) {
  *out << way.helper << (way.preload ? " preloaded" : "");
}

// The helper's exit status, or kTimedOut when it had not ended after 10 seconds.
int runHelper(const Way& way, const char* how) {
  std::string path = helperPath(way.helper);
#if defined(_WIN32)
  std::string command = "\"" + path + "\" " + how;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << path;
    return -1;
  }
  int status;
  if (WaitForSingleObject(process.hProcess, 10000) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
    status = kTimedOut;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    status = static_cast<int>(code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
#else
  std::vector<std::string> settings;
  for (char** at = environ; *at != nullptr; ++at) settings.emplace_back(*at);
  if (way.preload) {
    settings.push_back("LD_PRELOAD=" + hostDefaultModulePath());
    // A preloaded library comes before the sanitizers' runtime, which then refuses to
    // start unless told the order is meant.
    settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  std::vector<char*> env;
  for (std::string& setting : settings) env.push_back(setting.data());
  env.push_back(nullptr);
  pid_t pid;
  char* argv[] = {path.data(), const_cast<char*>(how), nullptr};
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
    ADD_FAILURE() << "cannot start " << path;
    return -1;
  }
  int status = 0;
  for (int waited = 0; waited < 1000; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return kTimedOut;
#endif
}

class ProcessEnd : public ::testing::TestWithParam<std::tuple<Way, const char*>> {};

// A module that waits at exit for threads inside it hangs two runs of eight or more.
TEST_P(ProcessEnd, NeverWaitsForThreadsInsideTheModule) {
  const auto& [way, how] = GetParam();
  int hung = 0;
  test::StressRounds runs(8, 20);
  while (runs.next()) {
    int status = runHelper(way, how);
    if (status == kTimedOut) {
      ++hung;
    } else {
      EXPECT_EQ(status, 0) << "run " << runs.done();
    }
  }
  EXPECT_EQ(hung, 0) << "of " << runs.done() << " runs hung at process end";
}

const Way kWays[] = {
    {"exit_helper", false},
    {"exit_helper_linked", false},
#if !defined(_WIN32)
    {"exit_helper", true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Ways, ProcessEnd,
                         ::testing::Combine(::testing::ValuesIn(kWays),
                                            ::testing::Values("exit", "return")));

}  // namespace
