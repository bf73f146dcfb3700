// SPDX-License-Identifier: MIT
#pragma once

// The records of the exports, as byte offsets into the host's memory: the offsets of
// the public header's structs, which lay the records out and check them. The module
// never reads a record as a struct: a field may be unaligned (the settings pointer of
// a save request lies at 0x77e) and is read afresh at each use, so every access goes
// through load32/store32 at these offsets. The only request field the module writes is
// the save request's hook value.

#include <cstddef>
#include <cstdint>

#include "abi/bytes.h"
#include "include/cutfilter.h"

namespace layout {

// Each record's offsets under the record's own name, in a namespace of their own: the
// public header names the records themselves.
namespace InfoRequest {
constexpr uint32_t kHandle = offsetof(::InfoRequest, handle);
constexpr uint32_t kFileInfo = offsetof(::InfoRequest, fileInfo);
constexpr uint32_t kSettings = offsetof(::InfoRequest, settings);
}  // namespace InfoRequest

namespace FileInfo {
constexpr uint32_t kFormat = offsetof(::FileInfo, format);
constexpr uint32_t kWidth = offsetof(::FileInfo, width);
constexpr uint32_t kHeight = offsetof(::FileInfo, height);
constexpr uint32_t kBitsPerPixel = offsetof(::FileInfo, bitsPerPixel);
constexpr uint32_t kImageSize = offsetof(::FileInfo, imageSize);
constexpr uint32_t kCompression = offsetof(::FileInfo, compression);
constexpr uint32_t kHostWord40 = offsetof(::FileInfo, hostWord40);
constexpr uint32_t kHostWord44 = offsetof(::FileInfo, hostWord44);
}  // namespace FileInfo

// The fields the module reads or passes on.
namespace BitmapDesc {
constexpr uint32_t kFirstWord = offsetof(::BitmapDesc, kind);
constexpr uint32_t kWidth = offsetof(::BitmapDesc, width);
constexpr uint32_t kHeight = offsetof(::BitmapDesc, height);
constexpr uint32_t kBitsPerPixel = offsetof(::BitmapDesc, bitsPerPixel);
constexpr uint32_t kColorWord = offsetof(::BitmapDesc, colorWord);
constexpr uint32_t kRowOrder = offsetof(::BitmapDesc, rowOrder);
// The palette in memory: 256 × (blue, green, red, 0).
constexpr uint32_t kPaletteSize = sizeof(::BitmapDesc::palette);
}  // namespace BitmapDesc

namespace LoadRequest {
constexpr uint32_t kName = offsetof(::LoadRequest, name);
constexpr uint32_t kBitmap = offsetof(::LoadRequest, bitmap);
constexpr uint32_t kRowCallback = offsetof(::LoadRequest, callback);
constexpr uint32_t kCallbackValue = offsetof(::LoadRequest, callbackValue);
constexpr uint32_t kCallbackContext = offsetof(::LoadRequest, callbackContext);
constexpr uint32_t kSettings = offsetof(::LoadRequest, settings);
}  // namespace LoadRequest

namespace SaveRequest {
constexpr uint32_t kName = offsetof(::SaveRequest, name);
constexpr uint32_t kBitmap = offsetof(::SaveRequest, bitmap);
constexpr uint32_t kHookValue = offsetof(::SaveRequest, hookValue);
constexpr uint32_t kHookParam1 = offsetof(::SaveRequest, param1);
constexpr uint32_t kHookParam2 = offsetof(::SaveRequest, param2);
constexpr uint32_t kPrepareHook = offsetof(::SaveRequest, prepare);
constexpr uint32_t kFinishHook = offsetof(::SaveRequest, finish);
constexpr uint32_t kGetRowHook = offsetof(::SaveRequest, getRow);
constexpr uint32_t kSettings = offsetof(::SaveRequest, settings);
}  // namespace SaveRequest

}  // namespace layout
