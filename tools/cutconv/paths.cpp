// SPDX-License-Identifier: MIT
#include "tools/cutconv/paths.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/cutconv/system.h"

namespace cutconv {

namespace {
// The index just past the last separator, or 0 without one: 2 for "a/b.cut". A path that ends in a
// separator gives its own length, so its name is empty.
size_t nameStart(const std::string& path) {
  size_t slash = path.find_last_of(sys::kSeparators);
  return slash == std::string::npos ? 0 : slash + 1;
}
}  // namespace

std::string withExtension(const std::string& path, const std::string& extension) {
  size_t start = nameStart(path);
  size_t dot = path.find_last_of('.');
  // A dot before the name belongs to a folder: "a.b/pic" becomes "a.b/pic.PAL", not "a.PAL".
  if (dot == std::string::npos || dot < start) return path + extension;
  return path.substr(0, dot) + extension;
}

std::string paletteOf(const std::string& cutPath) { return withExtension(cutPath, ".PAL"); }

bool hasPalExtension(const std::string& path) {
  size_t start = nameStart(path);
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < start || path.size() - dot != 4) return false;
  std::string ext = path.substr(dot + 1);
  // Only ASCII letters are raised, by hand, so the locale has no say.
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return ext == "PAL";
}

std::string fileName(const std::string& path) { return path.substr(nameStart(path)); }

std::string parentOf(const std::string& path) {
  size_t start = nameStart(path);
  // The separator stays on the folder, so "/x" gives "/" and not an empty string, and joinPath
  // adds no second one.
  return start == 0 ? "." : path.substr(0, start);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || std::strchr(sys::kSeparators, folder.back()) != nullptr)
    return folder + name;
  return folder + sys::kSeparators[0] + name;
}

// Links are not followed, so a link whose file is gone still exists here, while isFolder judges
// what the link leads to.
bool exists(const std::string& path) { return sys::pathInfo(path, false).exists; }

bool isFolder(const std::string& path) { return sys::pathInfo(path, true).isFolder; }

bool isDeviceOrPipe(const std::string& path) {
  sys::PathInfo info = sys::pathInfo(path, true);
  return info.exists && !info.isRegular && !info.isFolder;
}

bool throughLinks(const std::string& path, std::string& landing) {
  std::filesystem::path at = sys::fsPath(path);
  // The bound ends a ring of links, which then fails with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    if (!sys::pathInfo(sys::fromFsPath(at), false).isLink) {
      landing = sys::fromFsPath(at);
      return true;
    }
    std::string text;
    if (!sys::linkTarget(sys::fromFsPath(at), text)) return false;
    std::filesystem::path next = sys::fsPath(text);
    // A relative link counts from the folder the link is in, not from the working folder: "a/l"
    // naming "../b/x" leads to "a/../b/x".
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  errno = ELOOP;
  return false;
}

std::string landingOf(const std::string& path) {
  std::string landing;
  return throughLinks(path, landing) ? landing : path;
}

std::string temporarySibling(const std::string& path) {
  static std::atomic<int> serial{0};
  // A name holds 255 bytes (on Windows 255 UTF-16 units, never more than its UTF-8
  // bytes). The process and serial make the name unique; of the target's own name only
  // what fits is kept, cut where a character starts.
  constexpr size_t kNameLimit = 255;
  // The temporary goes in the same folder as path, so the later rename stays within one file
  // system.
  size_t start = nameStart(path);
  std::string prefix =
      ".cutconv-" + std::to_string(sys::processId()) + "-" + std::to_string(++serial) + "-";
  std::string name = path.substr(start);
  if (prefix.size() + name.size() > kNameLimit) {
    // With a prefix of 20 bytes, 235 are left for the name. If byte 235 continues a character that
    // starts at 234, the cut moves back to 234.
    size_t keep = kNameLimit - prefix.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return path.substr(0, start) + prefix + name;
}

}  // namespace cutconv
