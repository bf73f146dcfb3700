// fltInfo: probe the host's open file with a row walk and describe it.

#include "cut/probe.h"
#include "filter/exports.h"
#include "filter/records.h"
#include "filter/status.h"
#include "runtime/context.h"

extern "C" int32_t CUT_STDCALL fltInfo(void* request) {
  RequestSettings settings(loadPointer<const uint8_t*>(request, kInfoRequestSettings));
  // Without its own table the request would probe through another one.
  if (!settings.applied()) return ERROR_FILE_FORMAT;

  uint8_t header[kCutHeaderSize];
  auto handle = static_cast<int32_t>(load32(request, kInfoRequestHandle));
  if (!cutProbe(handle, header, true)) return ERROR_FILE_FORMAT;

  auto* info = loadPointer<uint8_t*>(request, kInfoRequestFileInfo);
  uint32_t width = load16(header, kCutHeaderWidth);
  uint32_t height = load16(header, kCutHeaderHeight);
  constexpr uint32_t kBitsPerPixel = 8;
  store32(info, kFileInfoFormat, kCutFormatCode);
  store32(info, kFileInfoWidth, width);
  store32(info, kFileInfoHeight, height);
  store32(info, kFileInfoBitsPerPixel, kBitsPerPixel);
  // Rows padded to whole 32-bit words; 65536 × 65535 still fits 32 bits.
  uint32_t stride = (width * kBitsPerPixel + 31) / 32 * 4;
  store32(info, kFileInfoImageSize, stride * height);
  std::memcpy(info + kFileInfoCompression, "None", 5);
  store32(info, kFileInfoHostWord40, 1);
  store32(info, kFileInfoHostWord44, 0);
  return SUCCESS;
}
