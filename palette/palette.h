#pragma once

#include <cstdint>

// What a palette read holds while it runs. A caller whose fault guard may cut the
// read short keeps it where the guard's release path can give it back.
struct PaletteHoldings {
  int32_t handle = -1;  // -1: no file open
  uint8_t* colors = nullptr;
};

// Reads the image's palette file into the bitmap. Never fails: a palette file that is
// missing, unreadable or not a palette file gives the bitmap the kernel's default
// palette; entries that a short file does not supply are black. Releases what it
// takes before it returns, clearing holdings as it goes.
void palRead(void* bitmap, const char* imageName, PaletteHoldings& holdings);
// Gives back whatever holdings still records.
void palReleaseHoldings(PaletteHoldings& holdings);

// Writes the bitmap's palette as the image's 2048-byte palette file. SUCCESS once all
// of it is written, ERROR_FILE_OPEN when the file cannot be opened or written, its
// name does not fit, or it would be the image file itself.
int32_t palWrite(const char* imageName, void* bitmap);
