// Start-up and the per-thread value. The value is kept in a table keyed by thread
// rather than in compiler TLS, which is emulated on MinGW.

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "toolkit/imgkernel/imgkernel.h"

namespace {
std::atomic<int32_t> startups{0};
std::mutex valuesMutex;
std::map<std::thread::id, uint32_t>& values() {
  static auto* table = new std::map<std::thread::id, uint32_t>;
  return *table;
}
}  // namespace

extern "C" {

int32_t CUT_STDCALL kernelStartup() {
  startups.fetch_add(1);
  return 1;
}

int32_t CUT_STDCALL kernelTestStartupCount() { return startups.load(); }

uint32_t CUT_STDCALL kernelGetThreadValue() {
  std::lock_guard<std::mutex> lock(valuesMutex);
  auto found = values().find(std::this_thread::get_id());
  return found == values().end() ? 0 : found->second;
}

int32_t CUT_STDCALL kernelSetThreadValue(uint32_t value) {
  std::lock_guard<std::mutex> lock(valuesMutex);
  values()[std::this_thread::get_id()] = value;
  return 1;
}
}
