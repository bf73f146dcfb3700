#pragma once

// The request records of fltLoad and fltSave, as byte offsets into the host's memory.
// Fields are read afresh at each use; the only field the module writes is the save
// request's hook value.
//
// LoadRequest                          SaveRequest
//   0x000 image file name                0x000 image file name
//   0x004 BitmapDesc*                    0x004 BitmapDesc*
//   0x00c RowCallback                    0x010 hook value (written back)
//   0x010 callback value                 0x014 first hook parameter
//   0x058 callback context               0x018 second hook parameter
//   0x6d4 settings*                      0x69e PrepareHook  0x6a2 FinishHook
//                                        0x6a6 GetRowHook   0x77e settings*

#include <cstdint>

#include "platform/callconv.h"

constexpr uint32_t kLoadRequestName = 0x000;
constexpr uint32_t kLoadRequestBitmap = 0x004;
constexpr uint32_t kLoadRequestRowCallback = 0x00c;
constexpr uint32_t kLoadRequestCallbackValue = 0x010;
constexpr uint32_t kLoadRequestCallbackContext = 0x058;
constexpr uint32_t kLoadRequestSettings = 0x6d4;

constexpr uint32_t kSaveRequestName = 0x000;
constexpr uint32_t kSaveRequestBitmap = 0x004;
constexpr uint32_t kSaveRequestHookValue = 0x010;
constexpr uint32_t kSaveRequestHookParam1 = 0x014;
constexpr uint32_t kSaveRequestHookParam2 = 0x018;
constexpr uint32_t kSaveRequestPrepareHook = 0x69e;
constexpr uint32_t kSaveRequestFinishHook = 0x6a2;
constexpr uint32_t kSaveRequestGetRowHook = 0x6a6;
constexpr uint32_t kSaveRequestSettings = 0x77e;

// Flags of a delivered row: 3 always, 4 for the first row, 8 for the last.
constexpr uint32_t kRowFlagsAlways = 3, kRowFlagFirst = 4, kRowFlagLast = 8;

using RowCallback = int32_t(CUT_STDCALL*)(uint32_t context, void* bitmap, uint8_t* row,
                                          uint32_t flags, uint32_t rowIndex, uint32_t rows,
                                          uint32_t value);
using PrepareHook = int32_t(CUT_STDCALL*)(void* bitmap, uint32_t* state1, uint32_t bitsPerPixel,
                                          uint32_t* hookValue, uint32_t* rowPointer,
                                          uint32_t one, uint32_t param1, uint32_t param2,
                                          uint32_t* state2);
using GetRowHook = int32_t(CUT_STDCALL*)(void* bitmap, uint32_t state1, uint32_t rowPointer,
                                         uint32_t rowIndex, uint32_t one, uint32_t hookValue,
                                         uint32_t param1, uint32_t param2, uint32_t state2);
using FinishHook = int32_t(CUT_STDCALL*)(void* bitmap, uint32_t* state1, uint32_t* hookValue,
                                         uint32_t* rowPointer, uint32_t* state2);
