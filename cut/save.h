#pragma once

#include <cstdint>

// Saves the host's 8-bit bitmap as a CUT file and its palette file, fetching rows
// through the request's hooks. A write that fails ends the save with ERROR_FILE_FORMAT
// and no palette file. The file is closed and the packing buffer given back on every
// path.
int32_t cutSave(uint8_t* request);
