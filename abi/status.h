// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "include/cutfilter.h"

// Results of the exports and of the module's own operations, by the names the module
// gives them; the exports' are the public header's list. Any other value that a host
// callback or hook returns is handed back to the host unchanged.
#define CUT_MODULE_STATUS(name, value, text) name = value,
enum : int32_t {
  CUTFILTER_STATUSES(CUT_MODULE_STATUS, CUT_MODULE_STATUS)
  // The hot key's, which never reach a host through an export.
  ERROR_HOTKEY_REMOVE = -312,
  ERROR_HOTKEY_CREATE = -313,
};
#undef CUT_MODULE_STATUS
