// A process that ends while other threads are inside the module: the module's process
// detach must neither wait for them nor touch what they hold.

#include <gtest/gtest.h>

#include <string>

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

std::string helperPath() {
  std::string module = hostDefaultModulePath();
  return module.substr(0, module.find_last_of("/\\") + 1) + "exit_helper" +
#if defined(_WIN32)
         ".exe";
#else
         "";
#endif
}

constexpr int kTimedOut = -1000;

// The helper's exit status, or kTimedOut when it had not ended after 10 seconds.
int runHelper(const char* how) {
  std::string path = helperPath();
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
  pid_t pid;
  char* argv[] = {path.data(), const_cast<char*>(how), nullptr};
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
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

class ProcessEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(ProcessEnd, NeverWaitsForThreadsInsideTheModule) {
  int hung = 0;
  // A detach that takes a lock at process exit hangs two runs of eight or more.
  test::StressRounds runs(8, 20);
  while (runs.next()) {
    int status = runHelper(GetParam());
    if (status == kTimedOut) {
      ++hung;
    } else {
      EXPECT_EQ(status, 0) << "run " << runs.done();
    }
  }
  EXPECT_EQ(hung, 0) << "of " << runs.done() << " runs hung at process end";
}

INSTANTIATE_TEST_SUITE_P(Ways, ProcessEnd, ::testing::Values("exit", "return"));

}  // namespace
