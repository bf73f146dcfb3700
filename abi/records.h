#pragma once

// The records of the exports, as byte offsets into the host's memory. Fields are read
// afresh at each use; the only request field the module writes is the save request's
// hook value.
//
// InfoRequest             FileInfo (written only on success)
//   0x04 file handle        0x04 format code, 108
//   0x08 FileInfo*          0x18 width        0x1c height
//   0x3c settings*          0x20 bits per pixel, 8
//                           0x28 image size, stride × height
//                           0x2c compression name, 20 bytes
//                           0x40 1            0x44 0
//
// BitmapDesc, the fields the module reads or passes on
//   0x00 first word (to kernelSetRowOrder)   0x0c width   0x10 height
//   0x14 bits per pixel   0x28 word (to kernelSetColors)   0x30 row order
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

#include "abi/bytes.h"
#include "abi/callconv.h"

namespace layout {

// Each record's offsets under the record's own name, in a namespace of their own: a
// host's header names the records themselves.
namespace InfoRequest {
constexpr uint32_t kHandle = 0x04;
constexpr uint32_t kFileInfo = 0x08;
constexpr uint32_t kSettings = 0x3c;
}  // namespace InfoRequest

namespace FileInfo {
constexpr uint32_t kFormat = 0x04;
constexpr uint32_t kWidth = 0x18;
constexpr uint32_t kHeight = 0x1c;
constexpr uint32_t kBitsPerPixel = 0x20;
constexpr uint32_t kImageSize = 0x28;
constexpr uint32_t kCompression = 0x2c;
constexpr uint32_t kHostWord40 = 0x40;
constexpr uint32_t kHostWord44 = 0x44;
}  // namespace FileInfo

namespace BitmapDesc {
constexpr uint32_t kFirstWord = 0x00;
constexpr uint32_t kWidth = 0x0c;
constexpr uint32_t kHeight = 0x10;
constexpr uint32_t kBitsPerPixel = 0x14;
constexpr uint32_t kColorWord = 0x28;
constexpr uint32_t kRowOrder = 0x30;
// The palette in memory: 256 × (blue, green, red, 0).
constexpr uint32_t kPaletteSize = 1024;
}  // namespace BitmapDesc

namespace LoadRequest {
constexpr uint32_t kName = 0x000;
constexpr uint32_t kBitmap = 0x004;
constexpr uint32_t kRowCallback = 0x00c;
constexpr uint32_t kCallbackValue = 0x010;
constexpr uint32_t kCallbackContext = 0x058;
constexpr uint32_t kSettings = 0x6d4;
}  // namespace LoadRequest

namespace SaveRequest {
constexpr uint32_t kName = 0x000;
constexpr uint32_t kBitmap = 0x004;
constexpr uint32_t kHookValue = 0x010;
constexpr uint32_t kHookParam1 = 0x014;
constexpr uint32_t kHookParam2 = 0x018;
constexpr uint32_t kPrepareHook = 0x69e;
constexpr uint32_t kFinishHook = 0x6a2;
constexpr uint32_t kGetRowHook = 0x6a6;
constexpr uint32_t kSettings = 0x77e;
}  // namespace SaveRequest

}  // namespace layout

// What fltInfo's format field says of a CUT file.
constexpr uint32_t kCutFormatCode = 108;

// Flags of a delivered row: 3 always, 4 for the first row, 8 for the last.
constexpr uint32_t kRowFlagsAlways = 3, kRowFlagFirst = 4, kRowFlagLast = 8;

using RowCallback = int32_t(CUT_STDCALL*)(uint32_t context, void* bitmap, uint8_t* row,
                                          uint32_t flags, uint32_t rowIndex, uint32_t rows,
                                          uint32_t value);
using PrepareHook = int32_t(CUT_STDCALL*)(void* bitmap, uint32_t* state1, uint32_t bitsPerPixel,
                                          uint32_t* hookValue, uint32_t* rowPointer, uint32_t one,
                                          uint32_t param1, uint32_t param2, uint32_t* state2);
using GetRowHook = int32_t(CUT_STDCALL*)(void* bitmap, uint32_t state1, uint32_t rowPointer,
                                         uint32_t rowIndex, uint32_t one, uint32_t hookValue,
                                         uint32_t param1, uint32_t param2, uint32_t state2);
using FinishHook = int32_t(CUT_STDCALL*)(void* bitmap, uint32_t* state1, uint32_t* hookValue,
                                         uint32_t* rowPointer, uint32_t* state2);
