// SPDX-License-Identifier: MIT
// fltInfo: probe the host's open file with a row walk and describe it.

#include "abi/records.h"
#include "abi/status.h"
#include "cut/probe.h"
#include "filter/exports.h"
#include "runtime/request.h"

namespace {

int32_t describe(uint8_t* record, Request&) {
  uint8_t header[CutHeader::kSize];
  auto handle = static_cast<int32_t>(load32(record, layout::InfoRequest::kHandle));
  if (!cutProbe(handle, header, true)) return ERROR_FILE_FORMAT;

  auto* info = loadPointer<uint8_t*>(record, layout::InfoRequest::kFileInfo);
  uint32_t width = load16(header, CutHeader::kWidth);
  uint32_t height = load16(header, CutHeader::kHeight);
  constexpr uint32_t kBitsPerPixel = 8;
  store32(info, layout::FileInfo::kFormat, CUT_FORMAT_CUT);
  store32(info, layout::FileInfo::kWidth, width);
  store32(info, layout::FileInfo::kHeight, height);
  store32(info, layout::FileInfo::kBitsPerPixel, kBitsPerPixel);
  // Rows padded to whole 32-bit words; 65536 × 65535 still fits 32 bits.
  uint32_t stride = (width * kBitsPerPixel + 31) / 32 * 4;
  store32(info, layout::FileInfo::kImageSize, stride * height);
  std::memcpy(info + layout::FileInfo::kCompression, "None", 5);
  store32(info, layout::FileInfo::kHostWord40, 1);
  store32(info, layout::FileInfo::kHostWord44, 0);
  return SUCCESS;
}

}  // namespace

extern "C" int32_t CUT_STDCALL fltInfo(InfoRequest* record) {
  RequestScope scope(loadPointer<const uint8_t*>(record, layout::InfoRequest::kSettings));
  // Without its own table the request would probe through another one.
  if (!scope.applied()) return ERROR_FILE_FORMAT;
  Request& request = scope.request();
  // Nested in a load, a fault in the host's read still puts the load's table back.
  return request.run(describe, record);
}
