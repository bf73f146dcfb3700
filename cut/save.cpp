// SPDX-License-Identifier: MIT
// The saver: the host lends one row at a time through its hooks; each row is packed
// and written at once. Width and height are taken once, after the prepare hook and
// any row-order change, so a hook that changes the bitmap cannot make the header
// disagree with the rows or a row overrun the packing buffer.

#include "cut/save.h"

#include "abi/records.h"
#include "abi/status.h"
#include "codec/cutcodec.h"
#include "cut/through_io.h"
#include "kernel/kernel.h"
#include "palette/palette.h"

namespace {

// The saver's own words, which the hooks reach by address.
struct HookWords {
  uint32_t hookValue = 0;
  uint32_t state1 = 0;
  uint32_t state2 = 0;
  uint32_t rowPointer = 0;
};

void callFinish(const uint8_t* request, void* bitmap, HookWords& words) {
  loadPointer<CutFinishHook>(request, layout::SaveRequest::kFinishHook)(
      bitmap, &words.state1, &words.hookValue, &words.rowPointer, &words.state2);
}

// A write that puts fewer bytes than asked, or fails, ends the save: the file would not
// hold the image its status claims. So does a row too long for its length word.
int32_t writeRows(const uint8_t* request, void* bitmap, HookWords& words, CutWriter& writer) {
  for (uint32_t r = 0; r < writer.height; ++r) {
    auto getRow = loadPointer<CutGetRowHook>(request, layout::SaveRequest::kGetRowHook);
    if (getRow(bitmap, words.state1, words.rowPointer, r, 1,
               load32(request, layout::SaveRequest::kHookValue),
               load32(request, layout::SaveRequest::kHookParam1),
               load32(request, layout::SaveRequest::kHookParam2), words.state2) != SUCCESS) {
      return ERROR_FILE_FORMAT;
    }
    if (cutWriterRow(&writer, pointerFromWord<const uint8_t*>(words.rowPointer)) != CUT_WRITTEN) {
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
  int32_t prepared = loadPointer<CutPrepareHook>(request, layout::SaveRequest::kPrepareHook)(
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
  if (height < 0 || cutCheckSize(width, static_cast<uint32_t>(height)) != CUT_WRITTEN) {
    return ERROR_FILE_FORMAT;
  }
  const auto packingSize = static_cast<uint32_t>(cutPackingSize(width));
  uint8_t* packing = held.take(packingSize);
  if (packing == nullptr) return ERROR_NO_MEMORY;

  CutWriter writer;
  if (cutWriterStart(&writer, writeThroughIo, &handle, width, static_cast<uint32_t>(height),
                     packing, packingSize) != CUT_WRITTEN) {
    return ERROR_FILE_FORMAT;
  }
  int32_t written = writeRows(request, bitmap, words, writer);
  callFinish(request, bitmap, words);
  if (written != SUCCESS) return written;
  palWrite(loadPointer<const char*>(request, layout::SaveRequest::kName), bitmap, held);
  return SUCCESS;
}
