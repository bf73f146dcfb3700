#include "toolkit/host/images.h"

#include <cstring>

#include "toolkit/imgkernel/imgkernel.h"

namespace host {

namespace {

struct LoadState {
  const RowSink* sink;
  uint32_t height;
  std::array<uint8_t, 1024>* palette;
};

// A row sink may throw; nothing may unwind through the module's frames.
int32_t CUT_STDCALL deliverRow(uint32_t, void* bitmap, uint8_t* row, uint32_t, uint32_t index,
                               uint32_t, uint32_t value) {
  auto* state = reinterpret_cast<LoadState*>(static_cast<uintptr_t>(value));
  if (index >= state->height) return 0;
  if (index == 0)
    std::memcpy(state->palette->data(), static_cast<BitmapDesc*>(bitmap)->palette, 1024);
  try {
    return (*state->sink)(index, row) ? kSuccess : 0;
  } catch (...) {
    return 0;
  }
}

struct SaveState {
  const RowSource* source;
  uint32_t width, height;
  std::vector<uint8_t> row;
};

int32_t CUT_STDCALL prepareRows(void*, uint32_t*, uint32_t, uint32_t*, uint32_t* rowPointer,
                                uint32_t, uint32_t param1, uint32_t, uint32_t*) {
  auto* state = reinterpret_cast<SaveState*>(static_cast<uintptr_t>(param1));
  try {
    state->row.assign(state->width, 0);
  } catch (...) {
    return 0;
  }
  *rowPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state->row.data()));
  return kSuccess;
}

int32_t CUT_STDCALL fetchRow(void*, uint32_t, uint32_t, uint32_t index, uint32_t, uint32_t,
                             uint32_t param1, uint32_t, uint32_t) {
  auto* state = reinterpret_cast<SaveState*>(static_cast<uintptr_t>(param1));
  if (index >= state->height) return 0;
  try {
    return (*state->source)(index, state->row.data()) ? kSuccess : 0;
  } catch (...) {
    return 0;
  }
}

int32_t CUT_STDCALL finishRows(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  return kSuccess;
}

}  // namespace

CutInfo queryInfo(const FilterModule& module, const char* name, const IoTable& table) {
  CutInfo result;
  int32_t handle = table.open(name, 0, 0x100, table.openUser);
  if (handle == -1) {
    result.status = kErrorFileOpen;
    return result;
  }
  Record settings = makeSettings(table);
  Record fileInfo(kFileInfoSize);
  Record request(kInfoRequestSize);
  request.set32(kInfoHandle, static_cast<uint32_t>(handle));
  request.setPointer(kInfoFileInfo, fileInfo.data());
  request.setPointer(kInfoSettings, settings.data());
  result.status = module.info(request.data());
  table.close(handle, table.closeUser);
  if (result.status == kSuccess) {
    result.width = fileInfo.get32(kFileWidth);
    result.height = fileInfo.get32(kFileHeight);
    result.bitsPerPixel = fileInfo.get32(kFileBitsPerPixel);
    result.imageSize = fileInfo.get32(kFileImageSize);
    result.compression = reinterpret_cast<const char*>(fileInfo.data() + kFileCompression);
  }
  return result;
}

int32_t loadImage(const FilterModule& module, const char* name, const IoTable& table,
                  Image& image) {
  CutInfo info = queryInfo(module, name, table);
  if (info.status != kSuccess) return info.status;
  image.width = info.width;
  image.height = info.height;
  image.pixels.assign(static_cast<size_t>(info.width) * info.height, 0);
  return loadRows(module, name, table, info.width, info.height, image.palette,
                  [&](uint32_t index, const uint8_t* row) {
                    std::memcpy(image.pixels.data() + static_cast<size_t>(index) * image.width, row,
                                image.width);
                    return true;
                  });
}

int32_t saveImage(const FilterModule& module, const char* name, const IoTable& table,
                  const Image& image) {
  return saveRows(module, name, table, image.width, image.height, image.palette,
                  [&](uint32_t index, uint8_t* row) {
                    std::memcpy(row, image.pixels.data() + static_cast<size_t>(index) * image.width,
                                image.width);
                    return true;
                  });
}

int32_t loadRows(const FilterModule& module, const char* name, const IoTable& table, uint32_t width,
                 uint32_t height, std::array<uint8_t, 1024>& palette, const RowSink& row) {
  // The module hands rows over and never touches the pixels itself: the bitmap only
  // describes them.
  BitmapDesc bitmap{};
  bitmap.stride = width;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = 8;
  bitmap.rowOrder = 1;
  LoadState state{&row, height, &palette};
  Record settings = makeSettings(table);
  Record request(kLoadRequestSize);
  request.setPointer(kLoadName, name);
  request.setPointer(kLoadBitmap, &bitmap);
  request.setPointer(kLoadCallback, reinterpret_cast<const void*>(deliverRow));
  request.setPointer(kLoadCallbackValue, &state);
  request.setPointer(kLoadSettings, settings.data());
  int32_t status = module.load(request.data());
  std::memcpy(palette.data(), bitmap.palette, sizeof(bitmap.palette));
  return status;
}

int32_t saveRows(const FilterModule& module, const char* name, const IoTable& table, uint32_t width,
                 uint32_t height, const std::array<uint8_t, 1024>& palette, const RowSource& row) {
  BitmapDesc bitmap{};
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = 8;
  bitmap.rowOrder = 1;
  std::memcpy(bitmap.palette, palette.data(), sizeof(bitmap.palette));
  SaveState state{&row, width, height, {}};
  Record settings = makeSettings(table);
  Record request(kSaveRequestSize);
  request.setPointer(kSaveName, name);
  request.setPointer(kSaveBitmap, &bitmap);
  request.setPointer(kSaveParam1, &state);
  request.setPointer(kSavePrepare, reinterpret_cast<const void*>(prepareRows));
  request.setPointer(kSaveFinish, reinterpret_cast<const void*>(finishRows));
  request.setPointer(kSaveGetRow, reinterpret_cast<const void*>(fetchRow));
  request.setPointer(kSaveSettings, settings.data());
  return module.save(request.data());
}

}  // namespace host
