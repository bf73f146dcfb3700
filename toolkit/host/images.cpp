#include "toolkit/host/images.h"

#include <cstring>

#include "toolkit/imgkernel/imgkernel.h"

namespace host {

namespace {

int32_t CUT_STDCALL storeRow(uint32_t, void* bitmap, uint8_t* row, uint32_t, uint32_t index,
                             uint32_t, uint32_t) {
  auto* bmp = static_cast<BitmapDesc*>(bitmap);
  if (index >= bmp->height) return 0;
  std::memcpy(bmp->pixels + static_cast<size_t>(index) * bmp->stride, row, bmp->width);
  return 1;
}

struct SaveState {
  const Image* image;
  std::vector<uint8_t> row;
};

int32_t CUT_STDCALL prepareRows(void*, uint32_t*, uint32_t, uint32_t*, uint32_t* rowPointer,
                                uint32_t, uint32_t param1, uint32_t, uint32_t*) {
  auto* state = reinterpret_cast<SaveState*>(static_cast<uintptr_t>(param1));
  state->row.assign(state->image->width, 0);
  *rowPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state->row.data()));
  return 1;
}

int32_t CUT_STDCALL fetchRow(void*, uint32_t, uint32_t, uint32_t index, uint32_t, uint32_t,
                             uint32_t param1, uint32_t, uint32_t) {
  auto* state = reinterpret_cast<SaveState*>(static_cast<uintptr_t>(param1));
  const Image& image = *state->image;
  if (index >= image.height) return 0;
  std::memcpy(state->row.data(), image.pixels.data() + static_cast<size_t>(index) * image.width,
              image.width);
  return 1;
}

int32_t CUT_STDCALL finishRows(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return 1; }

}  // namespace

CutInfo queryInfo(const FilterModule& module, const char* name, const IoTable& table) {
  CutInfo result;
  int32_t handle = table.open(name, 0, 0x100, table.openUser);
  if (handle == -1) {
    result.status = -14;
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
  if (result.status == 1) {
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
  if (info.status != 1) return info.status;
  image.width = info.width;
  image.height = info.height;
  image.pixels.assign(static_cast<size_t>(info.width) * info.height, 0);

  BitmapDesc bitmap{};
  bitmap.pixels = image.pixels.data();
  bitmap.stride = info.width;
  bitmap.width = info.width;
  bitmap.height = info.height;
  bitmap.bitsPerPixel = 8;
  bitmap.rowOrder = 1;

  Record settings = makeSettings(table);
  Record request(kLoadRequestSize);
  request.setPointer(kLoadName, name);
  request.setPointer(kLoadBitmap, &bitmap);
  request.setPointer(kLoadCallback, reinterpret_cast<const void*>(storeRow));
  request.setPointer(kLoadSettings, settings.data());
  int32_t status = module.load(request.data());
  std::memcpy(image.palette.data(), bitmap.palette, sizeof(bitmap.palette));
  return status;
}

int32_t saveImage(const FilterModule& module, const char* name, const IoTable& table,
                  const Image& image) {
  BitmapDesc bitmap{};
  bitmap.width = image.width;
  bitmap.height = image.height;
  bitmap.bitsPerPixel = 8;
  bitmap.rowOrder = 1;
  std::memcpy(bitmap.palette, image.palette.data(), sizeof(bitmap.palette));

  SaveState state{&image, {}};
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
