// The saver: the host lends one row at a time through its hooks; each row is packed
// and written at once. Width and height are taken once, after the prepare hook and
// any row-order change, so a hook that changes the bitmap cannot make the header
// disagree with the rows or a row overrun the packing buffer.

#include "cut/save.h"

#include "abi/records.h"
#include "abi/status.h"
#include "cut/codec.h"
#include "format/cut_layout.h"
#include "kernel/kernel.h"
#include "palette/palette.h"
#include "runtime/io.h"

namespace {

// The saver's own words, which the hooks reach by address.
struct HookWords {
  uint32_t hookValue = 0;
  uint32_t state1 = 0;
  uint32_t state2 = 0;
  uint32_t rowPointer = 0;
};

// A write that puts fewer bytes than asked, or fails, ends the save: the file would
// not hold the image its status claims.
bool writeAll(int32_t handle, const void* bytes, uint32_t count) {
  return ioWrite(handle, bytes, count) == static_cast<int32_t>(count);
}

void callFinish(const uint8_t* request, void* bitmap, HookWords& words) {
  loadPointer<FinishHook>(request, layout::SaveRequest::kFinishHook)(
      bitmap, &words.state1, &words.hookValue, &words.rowPointer, &words.state2);
}

int32_t writeRows(const uint8_t* request, void* bitmap, HookWords& words, int32_t handle,
                  uint32_t width, uint32_t height, uint8_t* packing, uint32_t packingSize) {
  for (uint32_t r = 0; r < height; ++r) {
    auto getRow = loadPointer<GetRowHook>(request, layout::SaveRequest::kGetRowHook);
    if (getRow(bitmap, words.state1, words.rowPointer, r, 1,
               load32(request, layout::SaveRequest::kHookValue),
               load32(request, layout::SaveRequest::kHookParam1),
               load32(request, layout::SaveRequest::kHookParam2), words.state2) != SUCCESS) {
      return ERROR_FILE_FORMAT;
    }
    uint32_t length;
    cutEncodeRow(width, pointerFromWord<const uint8_t*>(words.rowPointer), packing, packingSize,
                 &length);
    // Past kCutAnyContentWidth a row that packs badly no longer fits its length word.
    if (length > 0xFFFF) return ERROR_FILE_FORMAT;
    uint8_t lengthWord[CutRow::kLengthSize];
    store16(lengthWord, 0, static_cast<uint16_t>(length));
    if (!writeAll(handle, lengthWord, CutRow::kLengthSize) || !writeAll(handle, packing, length)) {
      return ERROR_FILE_FORMAT;
    }
  }
  return SUCCESS;
}

}  // namespace

int32_t cutSave(uint8_t* request, Request& held) {
  auto* bitmap = loadPointer<void*>(request, layout::SaveRequest::kBitmap);
  if (load32(bitmap, layout::BitmapDesc::kBitsPerPixel) != 8) return ERROR_BITS_PER_PIXEL;
  int32_t handle =
      held.openForWriting(loadPointer<const char*>(request, layout::SaveRequest::kName));
  if (handle == kNoHandle) return ERROR_FILE_OPEN;

  HookWords words;
  words.hookValue = load32(request, layout::SaveRequest::kHookValue);
  int32_t prepared = loadPointer<PrepareHook>(request, layout::SaveRequest::kPrepareHook)(
      bitmap, &words.state1, load32(bitmap, layout::BitmapDesc::kBitsPerPixel), &words.hookValue,
      &words.rowPointer, 1, load32(request, layout::SaveRequest::kHookParam1),
      load32(request, layout::SaveRequest::kHookParam2), &words.state2);
  store32(request, layout::SaveRequest::kHookValue, words.hookValue);
  if (prepared != SUCCESS) return prepared;

  if (load32(bitmap, layout::BitmapDesc::kRowOrder) != 1) {
    kernelSetRowOrder(nullptr, bitmap, load32(bitmap, layout::BitmapDesc::kFirstWord), 1);
  }

  const uint32_t width = load32(bitmap, layout::BitmapDesc::kWidth);
  const auto height = static_cast<int32_t>(load32(bitmap, layout::BitmapDesc::kHeight));
  if (width == 0 || width > kCutMaxDimension || height < 0 ||
      height > static_cast<int32_t>(kCutMaxDimension)) {
    return ERROR_FILE_FORMAT;
  }
  const uint32_t packingSize = 3 * width + 1;
  uint8_t* packing = held.take(packingSize);
  if (packing == nullptr) return ERROR_NO_MEMORY;

  uint8_t header[CutHeader::kSize];
  store16(header, CutHeader::kWidth, static_cast<uint16_t>(width));
  store16(header, CutHeader::kHeight, static_cast<uint16_t>(height));
  store16(header, CutHeader::kReserved, 0);
  if (!writeAll(handle, header, CutHeader::kSize)) return ERROR_FILE_FORMAT;

  int32_t written = writeRows(request, bitmap, words, handle, width, static_cast<uint32_t>(height),
                              packing, packingSize);
  callFinish(request, bitmap, words);
  if (written != SUCCESS) return written;
  palWrite(loadPointer<const char*>(request, layout::SaveRequest::kName), bitmap, held);
  return SUCCESS;
}
