// SPDX-License-Identifier: MIT
#pragma once

// The layout of a per-thread context: that of the settings record every request
// carries (the public header's ThreadContext), so that the host's record is read by
// the same offsets. 0x04..0x38 (the I/O table and four settings words) is what a
// request's settings copy; the host's kernel value goes to kernelSetThreadValue
// instead. The module keeps words of its own where the record is reserved.

#include <cstddef>
#include <cstdint>

#include "include/cutfilter.h"

namespace layout {

// The five operations, then their five user values.
namespace IoTable {
constexpr uint32_t kOpen = offsetof(::IoTable, open);
constexpr uint32_t kRead = offsetof(::IoTable, read);
constexpr uint32_t kWrite = offsetof(::IoTable, write);
constexpr uint32_t kSeek = offsetof(::IoTable, seek);
constexpr uint32_t kClose = offsetof(::IoTable, close);
// An operation's user value lies this far behind it.
constexpr uint32_t kUserOffset = offsetof(::IoTable, openUser) - kOpen;
}  // namespace IoTable

namespace ThreadContext {
constexpr uint32_t kSize = sizeof(::ThreadContext);
constexpr uint32_t kIo = offsetof(::ThreadContext, io);
constexpr uint32_t kOpen = kIo + layout::IoTable::kOpen;
constexpr uint32_t kRead = kIo + layout::IoTable::kRead;
constexpr uint32_t kWrite = kIo + layout::IoTable::kWrite;
constexpr uint32_t kSeek = kIo + layout::IoTable::kSeek;
constexpr uint32_t kClose = kIo + layout::IoTable::kClose;
constexpr uint32_t kSettingsWords = offsetof(::ThreadContext, settings);
constexpr uint32_t kSettingsCount = sizeof(::ThreadContext::settings) / 4;
constexpr uint32_t kCopiedFirst = kIo;
constexpr uint32_t kCopiedEnd = kSettingsWords + 4 * 4;
constexpr uint32_t kTempDir = offsetof(::ThreadContext, tempDir);
constexpr uint32_t kTempDirSize = sizeof(::ThreadContext::tempDir);
// Reserved words, never copied from a host. How many requests of the thread are
// running, so that one made from inside another can tell; and which context this is,
// so that a request can tell its own context from a new one at the same address.
constexpr uint32_t kRequestDepth = offsetof(::ThreadContext, reserved154);
constexpr uint32_t kSerial = kRequestDepth + 4;
constexpr uint32_t kHotkeyWindow = offsetof(::ThreadContext, hotkeyWindow);
constexpr uint32_t kHotkeyKey = offsetof(::ThreadContext, hotkeyKey);
constexpr uint32_t kHotkeyModifiers = offsetof(::ThreadContext, hotkeyModifiers);
constexpr uint32_t kHotkeyCallback = offsetof(::ThreadContext, hotkeyCallback);
constexpr uint32_t kHotkeyUser = offsetof(::ThreadContext, hotkeyUser);
constexpr uint32_t kKernelValue = offsetof(::ThreadContext, kernelValue);
}  // namespace ThreadContext

}  // namespace layout

// What a new context's settings words hold: what the public header gives a host.
constexpr int32_t kContextDefaultSettings[layout::ThreadContext::kSettingsCount] =
    CUT_DEFAULT_SETTINGS;
