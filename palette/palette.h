// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "runtime/request.h"

// Reads the image's palette file into the bitmap. Never fails: a palette file that is
// missing, unreadable or not a palette file gives the bitmap the kernel's default
// palette; entries that a short file does not supply are black. What it takes, held
// by held, it gives back before it returns.
void palRead(void* bitmap, const char* imageName, Request& held);

// Writes the bitmap's palette as the image's 2048-byte palette file. SUCCESS once all
// of it is written, ERROR_FILE_OPEN when the file cannot be opened or written, its
// name does not fit, or it would be the image file itself. The file, held by held, is
// closed before it returns.
int32_t palWrite(const char* imageName, void* bitmap, Request& held);
