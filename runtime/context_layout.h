#pragma once

// The layout of a per-thread context: that of the settings record every request
// carries, so that the host's record is read by the same offsets.
//
//   0x00        not touched          0x2c..0x38  settings words, copied from the host
//   0x04..0x14  open read write      0x3c..0x4c  settings words, kept
//               seek close           0x50        tempDir, 260 bytes
//   0x18..0x28  their user values    0x154       requests in progress (module's own)
//                                    0x158       serial number (module's own)
//                                    0x164       hotkeyWindow  0x168 hotkeyKey
//                                    0x16c       hotkeyModifiers
//                                    0x170       hotkeyCallback 0x174 hotkeyUser
//                                    0x184       kernelValue
//
// 0x04..0x38 (fourteen words) is what a request's settings copy; the host's word at
// 0x184 goes to kernelSetThreadValue instead.

#include <cstdint>

namespace layout {

// The five operations, then their five user values.
namespace IoTable {
constexpr uint32_t kOpen = 0x00;
constexpr uint32_t kRead = 0x04;
constexpr uint32_t kWrite = 0x08;
constexpr uint32_t kSeek = 0x0c;
constexpr uint32_t kClose = 0x10;
constexpr uint32_t kUserOffset = 0x14;  // an operation's user value lies this far behind it
}  // namespace IoTable

namespace ThreadContext {
constexpr uint32_t kSize = 392;
constexpr uint32_t kIo = 0x04;
constexpr uint32_t kOpen = kIo + layout::IoTable::kOpen;
constexpr uint32_t kRead = kIo + layout::IoTable::kRead;
constexpr uint32_t kWrite = kIo + layout::IoTable::kWrite;
constexpr uint32_t kSeek = kIo + layout::IoTable::kSeek;
constexpr uint32_t kClose = kIo + layout::IoTable::kClose;
constexpr uint32_t kCopiedFirst = 0x04;
constexpr uint32_t kCopiedEnd = 0x3c;
constexpr uint32_t kSettingsWords = 0x2c;
constexpr uint32_t kSettingsCount = 9;
constexpr uint32_t kTempDir = 0x50;
constexpr uint32_t kTempDirSize = 260;
// Reserved words, never copied from a host. How many requests of the thread are
// running, so that one made from inside another can tell; and which context this is,
// so that a request can tell its own context from a new one at the same address.
constexpr uint32_t kRequestDepth = 0x154;
constexpr uint32_t kSerial = 0x158;
constexpr uint32_t kHotkeyWindow = 0x164;
constexpr uint32_t kHotkeyKey = 0x168;
constexpr uint32_t kHotkeyModifiers = 0x16c;
constexpr uint32_t kHotkeyCallback = 0x170;
constexpr uint32_t kHotkeyUser = 0x174;
constexpr uint32_t kKernelValue = 0x184;
}  // namespace ThreadContext

}  // namespace layout

// What a new context's settings words hold. A host's settings record gives the same.
constexpr int32_t kContextDefaultSettings[layout::ThreadContext::kSettingsCount] = {
    7, 150, 150, 1, 0x7FFFFFFF, 0, 0, -100, 1};
