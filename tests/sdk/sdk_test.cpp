// The public header's records against the module's own offsets, field by field.

#include <gtest/gtest.h>

#include <cstddef>

#include "cut/requests.h"
#include "filter/records.h"
#include "filter/status.h"
#include "include/cutfilter.h"
#include "runtime/context.h"
#include "runtime/io.h"
#include "toolkit/host/records.h"

namespace {

TEST(Sdk, EveryFieldLiesWhereTheModuleReadsIt) {
  struct Field {
    const char* name;
    size_t header;
    uint32_t module;
  };
  const Field fields[] = {
      {"InfoRequest.handle", offsetof(InfoRequest, handle), kInfoRequestHandle},
      {"InfoRequest.fileInfo", offsetof(InfoRequest, fileInfo), kInfoRequestFileInfo},
      {"InfoRequest.settings", offsetof(InfoRequest, settings), kInfoRequestSettings},
      {"FileInfo.format", offsetof(FileInfo, format), kFileInfoFormat},
      {"FileInfo.width", offsetof(FileInfo, width), kFileInfoWidth},
      {"FileInfo.height", offsetof(FileInfo, height), kFileInfoHeight},
      {"FileInfo.bitsPerPixel", offsetof(FileInfo, bitsPerPixel), kFileInfoBitsPerPixel},
      {"FileInfo.imageSize", offsetof(FileInfo, imageSize), kFileInfoImageSize},
      {"FileInfo.compression", offsetof(FileInfo, compression), kFileInfoCompression},
      {"FileInfo.hostWord40", offsetof(FileInfo, hostWord40), kFileInfoHostWord40},
      {"FileInfo.hostWord44", offsetof(FileInfo, hostWord44), kFileInfoHostWord44},
      {"BitmapDesc.kind", offsetof(BitmapDesc, kind), kBitmapFirstWord},
      {"BitmapDesc.width", offsetof(BitmapDesc, width), kBitmapWidth},
      {"BitmapDesc.height", offsetof(BitmapDesc, height), kBitmapHeight},
      {"BitmapDesc.bitsPerPixel", offsetof(BitmapDesc, bitsPerPixel), kBitmapBitsPerPixel},
      {"BitmapDesc.colorWord", offsetof(BitmapDesc, colorWord), kBitmapColorWord},
      {"BitmapDesc.rowOrder", offsetof(BitmapDesc, rowOrder), kBitmapRowOrder},
      {"LoadRequest.name", offsetof(LoadRequest, name), kLoadRequestName},
      {"LoadRequest.bitmap", offsetof(LoadRequest, bitmap), kLoadRequestBitmap},
      {"LoadRequest.callback", offsetof(LoadRequest, callback), kLoadRequestRowCallback},
      {"LoadRequest.callbackValue", offsetof(LoadRequest, callbackValue), kLoadRequestCallbackValue},
      {"LoadRequest.callbackContext", offsetof(LoadRequest, callbackContext), kLoadRequestCallbackContext},
      {"LoadRequest.settings", offsetof(LoadRequest, settings), kLoadRequestSettings},
      {"SaveRequest.name", offsetof(SaveRequest, name), kSaveRequestName},
      {"SaveRequest.bitmap", offsetof(SaveRequest, bitmap), kSaveRequestBitmap},
      {"SaveRequest.hookValue", offsetof(SaveRequest, hookValue), kSaveRequestHookValue},
      {"SaveRequest.param1", offsetof(SaveRequest, param1), kSaveRequestHookParam1},
      {"SaveRequest.param2", offsetof(SaveRequest, param2), kSaveRequestHookParam2},
      {"SaveRequest.prepare", offsetof(SaveRequest, prepare), kSaveRequestPrepareHook},
      {"SaveRequest.finish", offsetof(SaveRequest, finish), kSaveRequestFinishHook},
      {"SaveRequest.getRow", offsetof(SaveRequest, getRow), kSaveRequestGetRowHook},
      {"SaveRequest.settings", offsetof(SaveRequest, settings), kSaveRequestSettings},
      {"ThreadContext.io.open", offsetof(ThreadContext, io.open), kCtxOpen},
      {"ThreadContext.io.read", offsetof(ThreadContext, io.read), kCtxRead},
      {"ThreadContext.io.write", offsetof(ThreadContext, io.write), kCtxWrite},
      {"ThreadContext.io.seek", offsetof(ThreadContext, io.seek), kCtxSeek},
      {"ThreadContext.io.close", offsetof(ThreadContext, io.close), kCtxClose},
      {"ThreadContext.io.openUser", offsetof(ThreadContext, io.openUser), kCtxOpen + kCtxUserOffset},
      {"ThreadContext.io.closeUser", offsetof(ThreadContext, io.closeUser), kCtxClose + kCtxUserOffset},
      {"ThreadContext.settings", offsetof(ThreadContext, settings), kCtxSettingsWords},
      {"ThreadContext.tempDir", offsetof(ThreadContext, tempDir), kCtxTempDir},
      {"ThreadContext.hotkeyWindow", offsetof(ThreadContext, hotkeyWindow), kCtxHotkeyWindow},
      {"ThreadContext.hotkeyKey", offsetof(ThreadContext, hotkeyKey), kCtxHotkeyKey},
      {"ThreadContext.hotkeyModifiers", offsetof(ThreadContext, hotkeyModifiers), kCtxHotkeyModifiers},
      {"ThreadContext.hotkeyCallback", offsetof(ThreadContext, hotkeyCallback), kCtxHotkeyCallback},
      {"ThreadContext.hotkeyUser", offsetof(ThreadContext, hotkeyUser), kCtxHotkeyUser},
      {"ThreadContext.kernelValue", offsetof(ThreadContext, kernelValue), kCtxKernelValue},
  };
  for (const Field& f : fields) EXPECT_EQ(f.header, f.module) << f.name;
  EXPECT_EQ(sizeof(ThreadContext), kThreadContextSize);
}

TEST(Sdk, StatusesAndOpenWordsAreTheModules) {
  EXPECT_EQ(static_cast<uint32_t>(CUT_OPEN_READ_FLAGS), kOpenReadFlags);
  EXPECT_EQ(static_cast<uint32_t>(CUT_OPEN_READ_MODE), kOpenReadMode);
  EXPECT_EQ(static_cast<uint32_t>(CUT_OPEN_WRITE_FLAGS), kOpenWriteFlags);
  EXPECT_EQ(static_cast<uint32_t>(CUT_OPEN_WRITE_MODE), kOpenWriteMode);
  EXPECT_EQ(CUT_SUCCESS, SUCCESS);
  EXPECT_EQ(CUT_ERROR_NO_MEMORY, ERROR_NO_MEMORY);
  EXPECT_EQ(CUT_ERROR_BAD_ROW, ERROR_BAD_ROW);
  EXPECT_EQ(CUT_ERROR_FILE_FORMAT, ERROR_FILE_FORMAT);
  EXPECT_EQ(CUT_ERROR_FILE_OPEN, ERROR_FILE_OPEN);
  EXPECT_EQ(CUT_ERROR_BITS_PER_PIXEL, ERROR_BITS_PER_PIXEL);
  // The host library's own copy, as a separate program keeps it.
  EXPECT_EQ(host::kSuccess, SUCCESS);
  EXPECT_EQ(host::kErrorNoMemory, ERROR_NO_MEMORY);
  EXPECT_EQ(host::kErrorBadRow, ERROR_BAD_ROW);
  EXPECT_EQ(host::kErrorFileFormat, ERROR_FILE_FORMAT);
  EXPECT_EQ(host::kErrorFileOpen, ERROR_FILE_OPEN);
  EXPECT_EQ(host::kErrorBitsPerPixel, ERROR_BITS_PER_PIXEL);
}

TEST(Sdk, EveryCopyOfTheContextDefaultsIsTheModules) {
  const CutInt32 published[9] = CUT_DEFAULT_SETTINGS;
  for (uint32_t i = 0; i < kCtxSettingsCount; ++i) {
    EXPECT_EQ(published[i], kContextDefaultSettings[i]) << "cutfilter.h, word " << i;
    EXPECT_EQ(host::kContextDefaultSettings[i], kContextDefaultSettings[i]) << "host library, word " << i;
  }
}

}  // namespace
