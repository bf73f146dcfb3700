// SPDX-License-Identifier: MIT
// Thin wrappers over kernel32 and user32 for the Windows build.

#include <windows.h>

#include <string>

#include "platform/platform.h"

int32_t platformInterlockedIncrement(volatile int32_t* counter) {
  return InterlockedIncrement(reinterpret_cast<volatile LONG*>(counter));
}

int32_t platformInterlockedDecrement(volatile int32_t* counter) {
  return InterlockedDecrement(reinterpret_cast<volatile LONG*>(counter));
}

uint32_t platformCurrentThreadId() { return GetCurrentThreadId(); }

uint32_t platformCurrentThread() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetCurrentThread()));
}

namespace {
// MinGW's thread_local is emulated, and unsafe at thread detach: one native slot holds
// the thread's serial, with the ending mark in its top bit.
constexpr uint32_t kEnding = 0x80000000u;
struct ThreadWord {
  DWORD index = TlsAlloc();
  ~ThreadWord() {
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  }
  // TlsGetValue clears the last error, which is the host's.
  uint32_t get() const {
    DWORD error = GetLastError();
    auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TlsGetValue(index)));
    SetLastError(error);
    return word;
  }
  void set(uint32_t word) const {
    TlsSetValue(index, reinterpret_cast<void*>(static_cast<uintptr_t>(word)));
  }
} threadWord;
volatile LONG lastThreadSerial = 0;
}  // namespace

uint32_t platformThreadSerial() {
  if (threadWord.index == TLS_OUT_OF_INDEXES) return 0;
  uint32_t word = threadWord.get();
  if ((word & ~kEnding) != 0) return word & ~kEnding;
  while ((word & ~kEnding) == 0) {
    word |= static_cast<uint32_t>(InterlockedIncrement(&lastThreadSerial)) & ~kEnding;
  }
  threadWord.set(word);
  return word & ~kEnding;
}

void platformMarkThreadEnding() {
  if (threadWord.index != TLS_OUT_OF_INDEXES) threadWord.set(threadWord.get() | kEnding);
}

bool platformThreadEnding() {
  return threadWord.index != TLS_OUT_OF_INDEXES && (threadWord.get() & kEnding) != 0;
}

uint32_t platformTempPath(char* buffer, uint32_t size) {
  DWORD length = GetTempPathA(size, buffer);
  return length < size ? length : 0;
}

bool platformIsLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != 0; }

namespace {
// The name as the file system sees it: wide, with the trailing spaces and dots that
// Win32 drops gone. Empty when it cannot be converted.
std::wstring fileSystemName(const char* name) {
  int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  while (!wide.empty() && (wide.back() == L' ' || wide.back() == L'.')) wide.pop_back();
  return wide;
}
}  // namespace

bool platformSameFileName(const char* a, const char* b) {
  std::wstring wa = fileSystemName(a), wb = fileSystemName(b);
  // Ordinal with case ignored is how NTFS compares names.
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

namespace {
HWND hwnd(uint32_t window) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(window)); }
HINSTANCE hinstance(uint32_t instance) {
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(instance));
}
}  // namespace

uint32_t platformMainModule() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)));
}

uint32_t platformRegisterClass(const char* name, WindowProc proc, uint32_t instance) {
  WNDCLASSA wc{};
  wc.style = 0;
  // The same four 32-bit words on i386, so the procedure is passed as it is.
  wc.lpfnWndProc = reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(proc));
  wc.hInstance = hinstance(instance);
  wc.lpszClassName = name;
  return RegisterClassA(&wc);
}

bool platformUnregisterClass(const char* name, uint32_t instance) {
  return UnregisterClassA(name, hinstance(instance)) != 0;
}

uint32_t platformCreateWindow(uint32_t exStyle, const char* className, uint32_t style, int32_t x,
                              int32_t y, int32_t width, int32_t height, uint32_t instance) {
  HWND window = CreateWindowExA(exStyle, className, nullptr, style, x, y, width, height, nullptr,
                                nullptr, hinstance(instance), nullptr);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

bool platformDestroyWindow(uint32_t window) { return DestroyWindow(hwnd(window)) != 0; }

bool platformIsWindow(uint32_t window) { return IsWindow(hwnd(window)) != 0; }

bool platformRegisterHotKey(uint32_t window, int32_t id, uint32_t modifiers, uint32_t key) {
  return RegisterHotKey(hwnd(window), id, modifiers, key) != 0;
}

bool platformUnregisterHotKey(uint32_t window, int32_t id) {
  return UnregisterHotKey(hwnd(window), id) != 0;
}

int32_t platformDefWindowProc(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam) {
  return static_cast<int32_t>(DefWindowProcA(hwnd(window), message, wparam, lparam));
}
