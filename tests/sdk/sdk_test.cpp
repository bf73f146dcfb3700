// The public header's records against the module's own offsets, field by field.

#include <gtest/gtest.h>

#include <cstddef>

#include "abi/records.h"
#include "abi/status.h"
#include "codec/cutcodec.h"
#include "include/cutfilter.h"
#include "runtime/context.h"
#include "runtime/io.h"
#include "toolkit/host/io_tables.h"

namespace {

TEST(Sdk, EveryFieldLiesWhereTheModuleReadsIt) {
  struct Field {
    const char* name;
    size_t header;
    uint32_t module;
  };
  const Field fields[] = {
      {"InfoRequest.handle", offsetof(InfoRequest, handle), layout::InfoRequest::kHandle},
      {"InfoRequest.fileInfo", offsetof(InfoRequest, fileInfo), layout::InfoRequest::kFileInfo},
      {"InfoRequest.settings", offsetof(InfoRequest, settings), layout::InfoRequest::kSettings},
      {"FileInfo.format", offsetof(FileInfo, format), layout::FileInfo::kFormat},
      {"FileInfo.width", offsetof(FileInfo, width), layout::FileInfo::kWidth},
      {"FileInfo.height", offsetof(FileInfo, height), layout::FileInfo::kHeight},
      {"FileInfo.bitsPerPixel", offsetof(FileInfo, bitsPerPixel), layout::FileInfo::kBitsPerPixel},
      {"FileInfo.imageSize", offsetof(FileInfo, imageSize), layout::FileInfo::kImageSize},
      {"FileInfo.compression", offsetof(FileInfo, compression), layout::FileInfo::kCompression},
      {"FileInfo.hostWord40", offsetof(FileInfo, hostWord40), layout::FileInfo::kHostWord40},
      {"FileInfo.hostWord44", offsetof(FileInfo, hostWord44), layout::FileInfo::kHostWord44},
      {"BitmapDesc.kind", offsetof(BitmapDesc, kind), layout::BitmapDesc::kFirstWord},
      {"BitmapDesc.width", offsetof(BitmapDesc, width), layout::BitmapDesc::kWidth},
      {"BitmapDesc.height", offsetof(BitmapDesc, height), layout::BitmapDesc::kHeight},
      {"BitmapDesc.bitsPerPixel", offsetof(BitmapDesc, bitsPerPixel),
       layout::BitmapDesc::kBitsPerPixel},
      {"BitmapDesc.colorWord", offsetof(BitmapDesc, colorWord), layout::BitmapDesc::kColorWord},
      {"BitmapDesc.rowOrder", offsetof(BitmapDesc, rowOrder), layout::BitmapDesc::kRowOrder},
      {"LoadRequest.name", offsetof(LoadRequest, name), layout::LoadRequest::kName},
      {"LoadRequest.bitmap", offsetof(LoadRequest, bitmap), layout::LoadRequest::kBitmap},
      {"LoadRequest.callback", offsetof(LoadRequest, callback), layout::LoadRequest::kRowCallback},
      {"LoadRequest.callbackValue", offsetof(LoadRequest, callbackValue),
       layout::LoadRequest::kCallbackValue},
      {"LoadRequest.callbackContext", offsetof(LoadRequest, callbackContext),
       layout::LoadRequest::kCallbackContext},
      {"LoadRequest.settings", offsetof(LoadRequest, settings), layout::LoadRequest::kSettings},
      {"SaveRequest.name", offsetof(SaveRequest, name), layout::SaveRequest::kName},
      {"SaveRequest.bitmap", offsetof(SaveRequest, bitmap), layout::SaveRequest::kBitmap},
      {"SaveRequest.hookValue", offsetof(SaveRequest, hookValue), layout::SaveRequest::kHookValue},
      {"SaveRequest.param1", offsetof(SaveRequest, param1), layout::SaveRequest::kHookParam1},
      {"SaveRequest.param2", offsetof(SaveRequest, param2), layout::SaveRequest::kHookParam2},
      {"SaveRequest.prepare", offsetof(SaveRequest, prepare), layout::SaveRequest::kPrepareHook},
      {"SaveRequest.finish", offsetof(SaveRequest, finish), layout::SaveRequest::kFinishHook},
      {"SaveRequest.getRow", offsetof(SaveRequest, getRow), layout::SaveRequest::kGetRowHook},
      {"SaveRequest.settings", offsetof(SaveRequest, settings), layout::SaveRequest::kSettings},
      {"ThreadContext.io.open", offsetof(ThreadContext, io.open), layout::ThreadContext::kOpen},
      {"ThreadContext.io.read", offsetof(ThreadContext, io.read), layout::ThreadContext::kRead},
      {"ThreadContext.io.write", offsetof(ThreadContext, io.write), layout::ThreadContext::kWrite},
      {"ThreadContext.io.seek", offsetof(ThreadContext, io.seek), layout::ThreadContext::kSeek},
      {"ThreadContext.io.close", offsetof(ThreadContext, io.close), layout::ThreadContext::kClose},
      {"ThreadContext.io.openUser", offsetof(ThreadContext, io.openUser),
       layout::ThreadContext::kOpen + layout::IoTable::kUserOffset},
      {"ThreadContext.io.closeUser", offsetof(ThreadContext, io.closeUser),
       layout::ThreadContext::kClose + layout::IoTable::kUserOffset},
      {"ThreadContext.settings", offsetof(ThreadContext, settings),
       layout::ThreadContext::kSettingsWords},
      {"ThreadContext.tempDir", offsetof(ThreadContext, tempDir), layout::ThreadContext::kTempDir},
      {"ThreadContext.hotkeyWindow", offsetof(ThreadContext, hotkeyWindow),
       layout::ThreadContext::kHotkeyWindow},
      {"ThreadContext.hotkeyKey", offsetof(ThreadContext, hotkeyKey),
       layout::ThreadContext::kHotkeyKey},
      {"ThreadContext.hotkeyModifiers", offsetof(ThreadContext, hotkeyModifiers),
       layout::ThreadContext::kHotkeyModifiers},
      {"ThreadContext.hotkeyCallback", offsetof(ThreadContext, hotkeyCallback),
       layout::ThreadContext::kHotkeyCallback},
      {"ThreadContext.hotkeyUser", offsetof(ThreadContext, hotkeyUser),
       layout::ThreadContext::kHotkeyUser},
      {"ThreadContext.kernelValue", offsetof(ThreadContext, kernelValue),
       layout::ThreadContext::kKernelValue},
  };
  for (const Field& f : fields) EXPECT_EQ(f.header, f.module) << f.name;
  EXPECT_EQ(sizeof(ThreadContext), layout::ThreadContext::kSize);
}

TEST(Sdk, StatusesAndOpenWordsAreTheModules) {
  EXPECT_EQ(static_cast<uint32_t>(CUT_OPEN_READ_FLAGS), kOpenReadFlags);
  EXPECT_EQ(static_cast<uint32_t>(CUT_OPEN_READ_MODE), kOpenReadMode);
  EXPECT_EQ(static_cast<uint32_t>(CUT_OPEN_WRITE_FLAGS), kOpenWriteFlags);
  EXPECT_EQ(static_cast<uint32_t>(CUT_OPEN_WRITE_MODE), kOpenWriteMode);
  struct Status {
    const char* name;
    int32_t published, module;
  };
  const Status statuses[] = {
      {"success", CUT_SUCCESS, SUCCESS},
      {"no memory", CUT_ERROR_NO_MEMORY, ERROR_NO_MEMORY},
      {"bad row", CUT_ERROR_BAD_ROW, ERROR_BAD_ROW},
      {"file format", CUT_ERROR_FILE_FORMAT, ERROR_FILE_FORMAT},
      {"file open", CUT_ERROR_FILE_OPEN, ERROR_FILE_OPEN},
      {"bits per pixel", CUT_ERROR_BITS_PER_PIXEL, ERROR_BITS_PER_PIXEL},
  };
  for (const Status& s : statuses) EXPECT_EQ(s.published, s.module) << s.name;
  EXPECT_EQ(static_cast<uint32_t>(CUT_ANY_CONTENT_WIDTH), CUTCODEC_ANY_CONTENT_WIDTH);
}

TEST(Sdk, TheContextDefaultsAreTheModules) {
  const CutInt32 published[9] = CUT_DEFAULT_SETTINGS;
  // The host library fills a settings record from the header's defaults.
  const ThreadContext made = host::makeSettings(host::kernelFiles());
  for (uint32_t i = 0; i < layout::ThreadContext::kSettingsCount; ++i) {
    EXPECT_EQ(published[i], kContextDefaultSettings[i]) << "cutfilter.h, word " << i;
    EXPECT_EQ(made.settings[i], kContextDefaultSettings[i]) << "host library, word " << i;
  }
}

}  // namespace
