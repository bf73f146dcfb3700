// SPDX-License-Identifier: MIT
// Splitting an image file name as the palette rule needs: drive, directory, base
// name, extension, each cut to 255 bytes on a character boundary.

#include "palette/path.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr uint32_t kComponentMax = 255;

struct NameParts {
  uint32_t driveLength;  // 0 or 2
  uint32_t dirStart, dirEnd;
  uint32_t baseStart, baseEnd;
  uint32_t extStart, extEnd;
};

// Length of the character starting at name[at]: 2 for a lead byte that a second byte
// follows, 1 otherwise (a terminator after a lead byte ends the scan).
uint32_t charLength(const char* name, uint32_t at) {
  return platformIsLeadByte(static_cast<uint8_t>(name[at])) && name[at + 1] != '\0' ? 2 : 1;
}

// The end of [start, end) cut to at most 255 bytes without splitting a character.
uint32_t componentEnd(const char* name, uint32_t start, uint32_t end) {
  uint32_t at = start;
  while (at < end) {
    uint32_t next = at + charLength(name, at);
    if (next - start > kComponentMax) break;
    at = next;
  }
  return at;
}

NameParts split(const char* name) {
  NameParts parts{};
  uint32_t start = name[0] != '\0' && name[1] == ':' ? 2 : 0;
  parts.driveLength = start;
  uint32_t afterSeparator = start;
  bool haveDot = false;
  uint32_t dot = 0;
  uint32_t at = start;
  while (name[at] != '\0') {
    uint32_t length = charLength(name, at);
    if (length == 1) {
      if (name[at] == '/' || name[at] == '\\') afterSeparator = at + 1;
      if (name[at] == '.') {
        haveDot = true;
        dot = at;
      }
    }
    at += length;
  }
  parts.dirStart = start;
  parts.dirEnd = componentEnd(name, start, afterSeparator);
  parts.baseStart = afterSeparator;
  uint32_t baseEnd = haveDot && dot >= afterSeparator ? dot : at;
  parts.baseEnd = componentEnd(name, afterSeparator, baseEnd);
  parts.extStart = baseEnd;
  parts.extEnd = componentEnd(name, baseEnd, at);
  return parts;
}

}  // namespace

bool palPath(const char* imageName, char (&out)[kPalNameSize]) {
  NameParts parts = split(imageName);
  uint32_t dirLength = parts.dirEnd - parts.dirStart;
  uint32_t baseLength = parts.baseEnd - parts.baseStart;
  constexpr char kExtension[] = ".PAL";
  uint32_t total = parts.driveLength + dirLength + baseLength + 4;
  if (total + 1 > kPalNameSize) return false;
  char* at = out;
  std::memcpy(at, imageName, parts.driveLength);
  at += parts.driveLength;
  std::memcpy(at, imageName + parts.dirStart, dirLength);
  at += dirLength;
  std::memcpy(at, imageName + parts.baseStart, baseLength);
  at += baseLength;
  std::memcpy(at, kExtension, sizeof(kExtension));
  return true;
}

bool palNamesItself(const char* imageName) {
  char name[kPalNameSize];
  return palPath(imageName, name) && platformSameFileName(imageName, name);
}
