#pragma once

// Loading the filter module as a toolkit's file layer does: at run time, by path,
// and reaching its exports by name (and on Windows also by ordinal).

#include <cstdint>
#include <string>

#include "abi/callconv.h"

struct FilterModule {
  using Entry = int32_t(CUT_STDCALL*)(void* module, uint32_t reason, void* reserved);
  using Export = int32_t(CUT_STDCALL*)(void* request);

  void* library = nullptr;
  Entry dllMain = nullptr;
  Export info = nullptr;
  Export load = nullptr;
  Export save = nullptr;
};

// Paths are UTF-8 (on Windows too, where they become wide names).
// The module's file name beside the running program.
std::string hostDefaultModulePath();
// Loads the module; on failure returns false and says why in error.
bool hostLoadModule(const std::string& path, FilterModule& module, std::string& error);
void hostUnloadModule(FilterModule& module);
// An export by ordinal, or null (Windows only; an ELF library has no ordinals).
void* hostProcByOrdinal(const FilterModule& module, uint16_t ordinal);
