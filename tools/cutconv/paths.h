// SPDX-License-Identifier: MIT
#pragma once

// Path helpers: names of outputs and palettes, folders, links, and a temporary beside a
// file.

#include <string>

namespace cutconv {

// path with its extension (after the last separator) replaced by extension.
std::string withExtension(const std::string& path, const std::string& extension);
// The palette file beside a CUT file: the same name up to the extension, then ".PAL".
// The module's own rule on ANSI bytes, here on the user's UTF-8 paths with the
// system's separators.
std::string paletteOf(const std::string& cutPath);
bool hasPalExtension(const std::string& path);
std::string fileName(const std::string& path);
std::string parentOf(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);
bool exists(const std::string& path);
bool isFolder(const std::string& path);
// A device, pipe or terminal, links followed: what an output there is written into.
bool isDeviceOrPipe(const std::string& path);
// The file a write to path lands in: path itself, or the file its symbolic links lead
// to, whether that file exists yet or not. False with errno set when a link cannot be
// read or the chain does not end.
bool throughLinks(const std::string& path, std::string& landing);
// The same, or path itself when its links cannot be followed (a write there then fails
// and says why).
std::string landingOf(const std::string& path);
// A name beside path to write to first and then rename over path, so that a new output
// replaces an old one whole, and a failed one leaves the old one as it was.
std::string temporarySibling(const std::string& path);

}  // namespace cutconv
