// The public header's records against the module's own offsets, field by field.

#include <gtest/gtest.h>

#include <cstddef>

#include "abi/records.h"
#include "abi/status.h"
#include "cut/codec.h"
#include "runtime/context.h"
#include "runtime/io.h"
#include "toolkit/host/records.h"

// The public header in a namespace of its own: its records have the names of the
// module's own (InfoRequest, LoadRequest, ThreadContext, ...), and each pair is held
// equal field by field.
namespace pub {
#include "include/cutfilter.h"
}  // namespace pub

namespace {

TEST(Sdk, EveryFieldLiesWhereTheModuleReadsIt) {
  struct Field {
    const char* name;
    size_t header;
    uint32_t module;
  };
  const Field fields[] = {
      {"InfoRequest.handle", offsetof(pub::InfoRequest, handle), InfoRequest::kHandle},
      {"InfoRequest.fileInfo", offsetof(pub::InfoRequest, fileInfo), InfoRequest::kFileInfo},
      {"InfoRequest.settings", offsetof(pub::InfoRequest, settings), InfoRequest::kSettings},
      {"FileInfo.format", offsetof(pub::FileInfo, format), FileInfo::kFormat},
      {"FileInfo.width", offsetof(pub::FileInfo, width), FileInfo::kWidth},
      {"FileInfo.height", offsetof(pub::FileInfo, height), FileInfo::kHeight},
      {"FileInfo.bitsPerPixel", offsetof(pub::FileInfo, bitsPerPixel), FileInfo::kBitsPerPixel},
      {"FileInfo.imageSize", offsetof(pub::FileInfo, imageSize), FileInfo::kImageSize},
      {"FileInfo.compression", offsetof(pub::FileInfo, compression), FileInfo::kCompression},
      {"FileInfo.hostWord40", offsetof(pub::FileInfo, hostWord40), FileInfo::kHostWord40},
      {"FileInfo.hostWord44", offsetof(pub::FileInfo, hostWord44), FileInfo::kHostWord44},
      {"BitmapDesc.kind", offsetof(pub::BitmapDesc, kind), BitmapDesc::kFirstWord},
      {"BitmapDesc.width", offsetof(pub::BitmapDesc, width), BitmapDesc::kWidth},
      {"BitmapDesc.height", offsetof(pub::BitmapDesc, height), BitmapDesc::kHeight},
      {"BitmapDesc.bitsPerPixel", offsetof(pub::BitmapDesc, bitsPerPixel),
       BitmapDesc::kBitsPerPixel},
      {"BitmapDesc.colorWord", offsetof(pub::BitmapDesc, colorWord), BitmapDesc::kColorWord},
      {"BitmapDesc.rowOrder", offsetof(pub::BitmapDesc, rowOrder), BitmapDesc::kRowOrder},
      {"LoadRequest.name", offsetof(pub::LoadRequest, name), LoadRequest::kName},
      {"LoadRequest.bitmap", offsetof(pub::LoadRequest, bitmap), LoadRequest::kBitmap},
      {"LoadRequest.callback", offsetof(pub::LoadRequest, callback), LoadRequest::kRowCallback},
      {"LoadRequest.callbackValue", offsetof(pub::LoadRequest, callbackValue),
       LoadRequest::kCallbackValue},
      {"LoadRequest.callbackContext", offsetof(pub::LoadRequest, callbackContext),
       LoadRequest::kCallbackContext},
      {"LoadRequest.settings", offsetof(pub::LoadRequest, settings), LoadRequest::kSettings},
      {"SaveRequest.name", offsetof(pub::SaveRequest, name), SaveRequest::kName},
      {"SaveRequest.bitmap", offsetof(pub::SaveRequest, bitmap), SaveRequest::kBitmap},
      {"SaveRequest.hookValue", offsetof(pub::SaveRequest, hookValue), SaveRequest::kHookValue},
      {"SaveRequest.param1", offsetof(pub::SaveRequest, param1), SaveRequest::kHookParam1},
      {"SaveRequest.param2", offsetof(pub::SaveRequest, param2), SaveRequest::kHookParam2},
      {"SaveRequest.prepare", offsetof(pub::SaveRequest, prepare), SaveRequest::kPrepareHook},
      {"SaveRequest.finish", offsetof(pub::SaveRequest, finish), SaveRequest::kFinishHook},
      {"SaveRequest.getRow", offsetof(pub::SaveRequest, getRow), SaveRequest::kGetRowHook},
      {"SaveRequest.settings", offsetof(pub::SaveRequest, settings), SaveRequest::kSettings},
      {"ThreadContext.io.open", offsetof(pub::ThreadContext, io.open), ThreadContext::kOpen},
      {"ThreadContext.io.read", offsetof(pub::ThreadContext, io.read), ThreadContext::kRead},
      {"ThreadContext.io.write", offsetof(pub::ThreadContext, io.write), ThreadContext::kWrite},
      {"ThreadContext.io.seek", offsetof(pub::ThreadContext, io.seek), ThreadContext::kSeek},
      {"ThreadContext.io.close", offsetof(pub::ThreadContext, io.close), ThreadContext::kClose},
      {"ThreadContext.io.openUser", offsetof(pub::ThreadContext, io.openUser),
       ThreadContext::kOpen + IoTable::kUserOffset},
      {"ThreadContext.io.closeUser", offsetof(pub::ThreadContext, io.closeUser),
       ThreadContext::kClose + IoTable::kUserOffset},
      {"ThreadContext.settings", offsetof(pub::ThreadContext, settings),
       ThreadContext::kSettingsWords},
      {"ThreadContext.tempDir", offsetof(pub::ThreadContext, tempDir), ThreadContext::kTempDir},
      {"ThreadContext.hotkeyWindow", offsetof(pub::ThreadContext, hotkeyWindow),
       ThreadContext::kHotkeyWindow},
      {"ThreadContext.hotkeyKey", offsetof(pub::ThreadContext, hotkeyKey),
       ThreadContext::kHotkeyKey},
      {"ThreadContext.hotkeyModifiers", offsetof(pub::ThreadContext, hotkeyModifiers),
       ThreadContext::kHotkeyModifiers},
      {"ThreadContext.hotkeyCallback", offsetof(pub::ThreadContext, hotkeyCallback),
       ThreadContext::kHotkeyCallback},
      {"ThreadContext.hotkeyUser", offsetof(pub::ThreadContext, hotkeyUser),
       ThreadContext::kHotkeyUser},
      {"ThreadContext.kernelValue", offsetof(pub::ThreadContext, kernelValue),
       ThreadContext::kKernelValue},
  };
  for (const Field& f : fields) EXPECT_EQ(f.header, f.module) << f.name;
  EXPECT_EQ(sizeof(pub::ThreadContext), ThreadContext::kSize);
}

TEST(Sdk, StatusesAndOpenWordsAreTheModules) {
  EXPECT_EQ(static_cast<uint32_t>(pub::CUT_OPEN_READ_FLAGS), kOpenReadFlags);
  EXPECT_EQ(static_cast<uint32_t>(pub::CUT_OPEN_READ_MODE), kOpenReadMode);
  EXPECT_EQ(static_cast<uint32_t>(pub::CUT_OPEN_WRITE_FLAGS), kOpenWriteFlags);
  EXPECT_EQ(static_cast<uint32_t>(pub::CUT_OPEN_WRITE_MODE), kOpenWriteMode);
  // The public header's and the host library's own copies, as separate programs keep
  // them.
  struct Status {
    const char* name;
    int32_t published, host, module;
  };
  const Status statuses[] = {
      {"success", pub::CUT_SUCCESS, host::kSuccess, SUCCESS},
      {"no memory", pub::CUT_ERROR_NO_MEMORY, host::kErrorNoMemory, ERROR_NO_MEMORY},
      {"bad row", pub::CUT_ERROR_BAD_ROW, host::kErrorBadRow, ERROR_BAD_ROW},
      {"file format", pub::CUT_ERROR_FILE_FORMAT, host::kErrorFileFormat, ERROR_FILE_FORMAT},
      {"file open", pub::CUT_ERROR_FILE_OPEN, host::kErrorFileOpen, ERROR_FILE_OPEN},
      {"bits per pixel", pub::CUT_ERROR_BITS_PER_PIXEL, host::kErrorBitsPerPixel,
       ERROR_BITS_PER_PIXEL},
  };
  for (const Status& s : statuses) {
    EXPECT_EQ(s.published, s.module) << s.name;
    EXPECT_EQ(s.host, s.module) << s.name;
  }
  EXPECT_EQ(static_cast<uint32_t>(CUT_ANY_CONTENT_WIDTH), kCutAnyContentWidth);
}

TEST(Sdk, EveryCopyOfTheContextDefaultsIsTheModules) {
  const pub::CutInt32 published[9] = CUT_DEFAULT_SETTINGS;
  for (uint32_t i = 0; i < ThreadContext::kSettingsCount; ++i) {
    EXPECT_EQ(published[i], kContextDefaultSettings[i]) << "cutfilter.h, word " << i;
    EXPECT_EQ(host::kContextDefaultSettings[i], kContextDefaultSettings[i])
        << "host library, word " << i;
  }
}

}  // namespace
