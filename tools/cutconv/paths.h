#pragma once

// Path helpers: names of outputs and palettes, folders, and a temporary beside a file.

#include <string>

namespace cutconv {

// path with its extension (after the last separator) replaced by extension.
std::string withExtension(const std::string& path, const std::string& extension);
// The palette file beside a CUT file: the same name up to the extension, then ".PAL".
// The module derives its own from the ANSI bytes it is handed (palette/path.h), but
// cutconv hands it fixed names (module_files.h) and maps them to the user's UTF-8
// paths by this rule, whose separators are the system's.
std::string paletteOf(const std::string& cutPath);
bool hasPalExtension(const std::string& path);
std::string fileName(const std::string& path);
std::string parentOf(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);
bool exists(const std::string& path);
// The file that path's symbolic links lead to (path itself when it is no link), whether
// that file exists or not. False with errno set when a link cannot be read or the chain
// does not end.
bool linkLanding(const std::string& path, std::string& landing);
bool isFolder(const std::string& path);
// A name beside path to write to first and then rename over path, so that a new output
// replaces an old one whole, and a failed one leaves the old one as it was.
std::string temporarySibling(const std::string& path);

}  // namespace cutconv
