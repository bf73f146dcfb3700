// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "codec/pal_layout.h"

// Derives the palette file name: the image name's drive, directory and base name,
// then ".PAL". Double-byte characters of the ANSI code page are never split or read
// as separators or dots. false, with out untouched, when the
// name would not fit kPalNameSize bytes.
bool palPath(const char* imageName, char (&out)[kPalNameSize]);

// True when the image's palette file would be the image file itself, as this
// system's file names compare ("x.PAL", and on Windows also "x.pal " or "x.Pal.").
bool palNamesItself(const char* imageName);
