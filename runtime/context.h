#pragma once

// Per-thread contexts. A context has the layout of the settings record that every
// request carries, so the host's record is read by the same offsets.
//
//   0x00        not touched          0x2c..0x38  settings words, copied from the host
//   0x04..0x14  open read write      0x3c..0x4c  settings words, kept
//               seek close           0x50        tempDir, 260 bytes
//   0x18..0x28  their user values    0x164       hotkeyWindow  0x168 hotkeyKey
//                                    0x16c       hotkeyModifiers
//                                    0x170       hotkeyCallback 0x174 hotkeyUser
//                                    0x184       kernelValue
//
// 0x04..0x38 (fourteen words) is what ctxApplySettings copies; the host's word at
// 0x184 goes to kernelSetThreadValue instead.

#include <cstdint>

#include "runtime/spinlock.h"

constexpr uint32_t kThreadContextSize = 392;
constexpr uint32_t kCtxOpen = 0x04;
constexpr uint32_t kCtxRead = 0x08;
constexpr uint32_t kCtxWrite = 0x0c;
constexpr uint32_t kCtxSeek = 0x10;
constexpr uint32_t kCtxClose = 0x14;
constexpr uint32_t kCtxUserOffset = 0x14;  // an operation's user value lies this far behind it
constexpr uint32_t kCtxCopiedFirst = 0x04;
constexpr uint32_t kCtxCopiedEnd = 0x3c;
constexpr uint32_t kCtxSettingsWords = 0x2c;
constexpr uint32_t kCtxTempDir = 0x50;
constexpr uint32_t kCtxTempDirSize = 260;
constexpr uint32_t kCtxHotkeyWindow = 0x164;
constexpr uint32_t kCtxHotkeyKey = 0x168;
constexpr uint32_t kCtxHotkeyModifiers = 0x16c;
constexpr uint32_t kCtxHotkeyCallback = 0x170;
constexpr uint32_t kCtxHotkeyUser = 0x174;
constexpr uint32_t kCtxKernelValue = 0x184;

extern SpinLock contextLock;
extern uint32_t contextOwner;
extern int32_t liveContexts;

// The calling thread's context, made on first use; null when none can be had.
uint8_t* ctxCurrent();
// The calling thread's context if it has one; never creates.
uint8_t* ctxFind();
// 1 when a new context now belongs to the calling thread.
int32_t ctxCreate();
void ctxApplySettings(const uint8_t* settings);
// The context owner's destructor; only the registry calls it.
void ctxDestroy(uint32_t context);
