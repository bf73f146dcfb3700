// SPDX-License-Identifier: MIT
#include "tests/support/fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace test {

// Supplies the shared pieces tests run on: the module, bitmaps, recorded loads, a do-nothing I/O
// table and temporary paths. A LoadRun puts its own address in the request as a 32-bit word, and
// recordRow turns that word back into the object to store each row. The module is loaded once and
// never freed.
const FilterModule& module() {
  static FilterModule* loaded = [] {
    auto* m = new FilterModule;
    std::string error;
    if (!hostLoadModule(hostDefaultModulePath(), *m, error)) {
      ADD_FAILURE() << error;
      std::abort();
    }
    // The main thread's context lives as long as the program; make it now, so that
    // the leak checks of later tests see only their own blocks.
    ThreadContext settings = host::makeSettings(host::kernelFiles());
    InfoRequest request{};
    request.settings = &settings;
    m->info(&request);
    return m;
  }();
  return *loaded;
}

// Pixels take one byte each whatever bitsPerPixel says. desc points into this object's own vector,
// so a copy's desc would still point at the original's pixels.
TestBitmap::TestBitmap(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
    : pixels(static_cast<size_t>(width) * height) {
  desc.pixels = pixels.data();
  desc.stride = width;
  desc.width = width;
  desc.height = height;
  desc.bitsPerPixel = bitsPerPixel;
  desc.rowOrder = 1;
}

namespace {
int32_t CUTFILTER_CALL recordRow(uint32_t context, void* bitmap, uint8_t* row, uint32_t flags,
                                 uint32_t index, uint32_t rows, uint32_t value) {
  auto* run = reinterpret_cast<LoadRun*>(static_cast<uintptr_t>(context));
  // The pixels are copied so that they outlast the call, and the row is stored before the failure
  // check, so a failing row is recorded too.
  run->rows.push_back(RecordedRow{context, flags, index, rows, value, bitmap,
                                  std::vector<uint8_t>(row, row + run->width)});
  if (static_cast<int32_t>(index) == run->failAtRow) return run->failResult;
  return 1;
}
}  // namespace

// The request holds the addresses of this object and its bitmap, so a LoadRun must stay where it
// was built.
LoadRun::LoadRun(const char* name, uint32_t w, ThreadContext* s) : width(w), settings(s) {
  request.name = name;
  request.bitmap = &bitmap;
  request.callback = recordRow;
  request.callbackValue = 0xC0FFEE;
  request.callbackContext = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  request.settings = settings;
}

int32_t LoadRun::run() { return module().load(&request); }

namespace {
int32_t CUTFILTER_CALL zeroOpen(const char*, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t CUTFILTER_CALL noRead(int32_t, void*, uint32_t, uint32_t) { return 0; }
// Claims the full count, so a writer sees success although nothing is stored.
int32_t CUTFILTER_CALL allWritten(int32_t, const void*, uint32_t count, uint32_t) {
  return static_cast<int32_t>(count);
}
int32_t CUTFILTER_CALL noSeek(int32_t, int32_t, uint32_t, uint32_t) { return 0; }
int32_t CUTFILTER_CALL closed(int32_t, uint32_t) { return 1; }
}  // namespace

IoTable zeroHandleFiles() {
  return IoTable{zeroOpen, noRead, allWritten, noSeek, closed, 0, 0, 0, 0, 0};
}

namespace {
std::string tempDirectory() {
#if defined(_WIN32)
  char buffer[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, buffer);
  return std::string(buffer, length);
#else
  // An empty TMPDIR counts as unset. The slash is added here because GetTempPathA already ends its
  // path with a separator.
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/";
#endif
}

int processId() {
#if defined(_WIN32)
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}
}  // namespace

// The process id separates programs running together and the serial separates paths within one.
// Leftovers are removed first, since an id can be used again.
TempPath::TempPath(const std::string& stem) {
  static int serial = 0;
  path_ = tempDirectory() + "cuttest-" + std::to_string(processId()) + "-" +
          std::to_string(++serial) + "-" + stem;
  std::remove(path_.c_str());
  std::remove(palette().c_str());
}

TempPath::~TempPath() {
  std::remove(path_.c_str());
  std::remove(palette().c_str());
}

// A dot counts only after the last slash: /tmp/a.cut gives /tmp/a.PAL, while /tmp.d/a gives
// /tmp.d/a.PAL.
std::string TempPath::palette() const {
  size_t dot = path_.find_last_of('.');
  size_t slash = path_.find_last_of("/\\");
  std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                         ? path_.substr(0, dot)
                         : path_;
  return base + ".PAL";
}

}  // namespace test
