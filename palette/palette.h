#pragma once

#include <cstdint>

// Reads the image's palette file into the bitmap. Never fails: a palette file that is
// missing, unreadable or not a palette file gives the bitmap the kernel's default
// palette; entries that a short file does not supply are black.
void palRead(void* bitmap, const char* imageName);

// Writes the bitmap's palette as the image's 2048-byte palette file. SUCCESS once the
// writes are issued, ERROR_FILE_OPEN when the file cannot be opened, its name does not
// fit, or it would be the image file itself.
int32_t palWrite(const char* imageName, void* bitmap);
