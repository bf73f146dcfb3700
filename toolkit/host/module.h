// SPDX-License-Identifier: MIT
#pragma once

// Loading the filter module as a toolkit's file layer does: at run time, by path,
// and reaching its exports by name (and on Windows also by ordinal).

#include <cstdint>
#include <string>

#include "include/cutfilter.h"

struct FilterModule {
  using Entry = int32_t(CUTFILTER_CALL*)(void* module, uint32_t reason, void* reserved);

  void* library = nullptr;
  Entry dllMain = nullptr;
  CutInfoFn info = nullptr;
  CutLoadFn load = nullptr;
  CutSaveFn save = nullptr;
};

// Paths are UTF-8 (on Windows too, where they become wide names).
// The module's file name beside the running program.
std::string hostDefaultModulePath();
// Loads the module; on failure returns false and says why in error.
bool hostLoadModule(const std::string& path, FilterModule& module, std::string& error);
void hostUnloadModule(FilterModule& module);
// An export by ordinal, or null (Windows only; an ELF library has no ordinals).
void* hostProcByOrdinal(const FilterModule& module, uint16_t ordinal);
