// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "codec/cut_layout.h"

// 1 when the file at handle holds a valid CutHeader, and with walk set, height row
// records whose length words are all readable and nonzero. Uses only ioSeek and
// ioRead. Afterwards the file stands at offset 6 (no walk) or behind the last row
// record (walk); header holds the six bytes read.
int32_t cutProbe(int32_t handle, uint8_t* header, bool walk);
