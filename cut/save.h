// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "runtime/request.h"

// Saves the host's 8-bit bitmap as a CUT file and its palette file, fetching rows
// through the request's hooks. A write that fails ends the save with ERROR_FILE_FORMAT
// and no palette file. The file and the packing buffer are held by held, which gives
// them back when the request ends.
int32_t cutSave(uint8_t* request, Request& held);
