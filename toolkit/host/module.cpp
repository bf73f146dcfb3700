// SPDX-License-Identifier: MIT
#include "toolkit/host/module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <climits>

#include "toolkit/host/wide_text.h"

namespace {

// Finds the filter module beside the running program, loads it with the platform's loader and
// resolves its four exports into a FilterModule. Loading is all or nothing: if an export is
// missing, the library is released and the record cleared. The function pointers are valid only
// until hostUnloadModule. If the program's path cannot be read or has no separator, the current
// folder is used.
std::string programDirectory() {
#if defined(_WIN32)
  wchar_t path[32768];
  DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  std::string full = host::utf8FromWide(std::wstring(path, length));
  size_t slash = full.find_last_of("\\/");
#else
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length; -1 becomes an
  // empty path.
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
  std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
  size_t slash = full.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

void* symbol(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

}  // namespace

std::string hostDefaultModulePath() {
#if defined(_WIN32)
  return programDirectory() + "\\cutfilter.dll";
#else
  return programDirectory() + "/libcutfilter.so";
#endif
}

bool hostLoadModule(const std::string& path, FilterModule& module, std::string& error) {
#if defined(_WIN32)
  HMODULE library = LoadLibraryW(host::wideFromUtf8(path).c_str());
  if (library == nullptr) {
    error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
#else
  // RTLD_NOW makes an unresolved function fail here rather than at its first call, and RTLD_LOCAL
  // keeps the module's symbols from later libraries.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message once read, so it is called once and the result kept.
    const char* why = dlerror();
    error = why != nullptr ? why : ("cannot load " + path);
    return false;
  }
#endif
  // Stored before the lookups so that hostUnloadModule can release it if one fails.
  module.library = library;
  module.dllMain = reinterpret_cast<FilterModule::Entry>(symbol(library, "DllMain"));
  module.info = reinterpret_cast<CutInfoFn>(symbol(library, "fltInfo"));
  module.load = reinterpret_cast<CutLoadFn>(symbol(library, "fltLoad"));
  module.save = reinterpret_cast<CutSaveFn>(symbol(library, "fltSave"));
  if (module.dllMain == nullptr || module.info == nullptr || module.load == nullptr ||
      module.save == nullptr) {
    error = path + " lacks one of DllMain, fltInfo, fltLoad, fltSave";
    hostUnloadModule(module);
    return false;
  }
  return true;
}

void hostUnloadModule(FilterModule& module) {
  if (module.library == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(module.library));
#else
  dlclose(module.library);
#endif
  // Drops pointers into the unloaded code and makes a second unload do nothing.
  module = FilterModule{};
}

void* hostProcByOrdinal(const FilterModule& module, uint16_t ordinal) {
#if defined(_WIN32)
  // MAKEINTRESOURCEA puts the ordinal where the name pointer goes, which GetProcAddress
  // recognises.
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module.library), MAKEINTRESOURCEA(ordinal)));
#else
  (void)module;
  (void)ordinal;
  return nullptr;
#endif
}
