#pragma once

#include <cstdint>

// Results of the exports and of the module's own operations. Any other value that a
// host callback or hook returns is handed back to the host unchanged.
enum : int32_t {
  SUCCESS = 1,
  ERROR_NO_MEMORY = -1,
  ERROR_BAD_ROW = -7,
  ERROR_FILE_FORMAT = -9,
  ERROR_FILE_OPEN = -14,
  ERROR_BITS_PER_PIXEL = -27,
  ERROR_HOTKEY_REMOVE = -312,
  ERROR_HOTKEY_CREATE = -313,
};
