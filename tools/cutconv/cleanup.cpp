#include "tools/cutconv/cleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <thread>

namespace cutconv {

namespace {

std::mutex& cleanupMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::set<std::string>& temporaries() {
  static auto* paths = new std::set<std::string>;
  return *paths;
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void startSignalCleanup() {
  sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    std::unique_lock<std::mutex> hold = holdCleanup();
    for (const std::string& path : temporaries()) unlink(path.c_str());
    _exit(128 + signal);
  }).detach();
}

std::unique_lock<std::mutex> holdCleanup() { return std::unique_lock<std::mutex>(cleanupMutex()); }

void listTemporary(const std::string& path) { temporaries().insert(path); }

void unlistTemporary(const std::string& path) { temporaries().erase(path); }

}  // namespace cutconv
