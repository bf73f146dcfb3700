// SPDX-License-Identifier: MIT
#include "toolkit/host/images.h"

#include <cstring>

#include "toolkit/imgkernel/imgkernel.h"

namespace host {

namespace {

// Drives the module's info, load and save exports by filling request records and answering its
// callbacks. The whole-image calls sit on the row calls: loadImage asks queryInfo for the size and
// then copies rows out of loadRows, while saveImage feeds saveRows from its pixels. Each row call
// keeps a state record on its own stack and passes the address as a 32-bit value, from which the
// callbacks recover it. That address must therefore fit 32 bits, and the callbacks may run only
// until the module call returns.
struct LoadState {
  const RowSink* sink;
  uint32_t height;
  std::array<uint8_t, 1024>* palette;
};

// A row sink may throw; nothing may unwind through the module's frames.
int32_t CUTFILTER_CALL deliverRow(uint32_t, void* bitmap, uint8_t* row, uint32_t, uint32_t index,
                                  uint32_t, uint32_t value) {
  auto* state = reinterpret_cast<LoadState*>(static_cast<uintptr_t>(value));
  // This bound also keeps the copy in loadImage inside pixels, which holds exactly height rows.
  if (index >= state->height) return 0;
  // The colours leave the bitmap before the sink sees row 0, so a sink can use them from its first
  // call.
  if (index == 0)
    std::memcpy(state->palette->data(), static_cast<BitmapDesc*>(bitmap)->palette, 1024);
  try {
    return (*state->sink)(index, row) ? CUT_SUCCESS : 0;
  } catch (...) {
    return 0;
  }
}

// What the save hooks share: the caller's source, the size that bounds it, and one row buffer that
// is reused for each row.
struct SaveState {
  const RowSource* source;
  uint32_t width, height;
  std::vector<uint8_t> row;
};

// Sizes the shared buffer and gives the module its address through rowPointer. A failed allocation
// becomes a 0 result.
int32_t CUTFILTER_CALL prepareRows(void*, uint32_t*, uint32_t, uint32_t*, uint32_t* rowPointer,
                                   uint32_t, uint32_t param1, uint32_t, uint32_t*) {
  auto* state = reinterpret_cast<SaveState*>(static_cast<uintptr_t>(param1));
  try {
    state->row.assign(state->width, 0);
  } catch (...) {
    return 0;
  }
  *rowPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state->row.data()));
  return CUT_SUCCESS;
}

// Refills the buffer that prepareRows handed out, so prepareRows must have run first and the
// vector must not be resized between rows.
int32_t CUTFILTER_CALL fetchRow(void*, uint32_t, uint32_t, uint32_t index, uint32_t, uint32_t,
                                uint32_t param1, uint32_t, uint32_t) {
  auto* state = reinterpret_cast<SaveState*>(static_cast<uintptr_t>(param1));
  if (index >= state->height) return 0;
  try {
    return (*state->source)(index, state->row.data()) ? CUT_SUCCESS : 0;
  } catch (...) {
    return 0;
  }
}

// Nothing to release here: the row buffer goes with the SaveState when saveRows returns.
int32_t CUTFILTER_CALL finishRows(void*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  return CUT_SUCCESS;
}

}  // namespace

CutInfo queryInfo(const FilterModule& module, const char* name, const IoTable& table) {
  CutInfo result;
  int32_t handle = table.open(name, CUT_OPEN_READ_FLAGS, CUT_OPEN_READ_MODE, table.openUser);
  if (handle == -1) {
    result.status = CUT_ERROR_FILE_OPEN;
    return result;
  }
  // The settings carry the same table that opened the file, because the handle means something
  // only to that table.
  ThreadContext settings = makeSettings(table);
  FileInfo fileInfo{};
  InfoRequest request{};
  request.handle = handle;
  request.fileInfo = &fileInfo;
  request.settings = &settings;
  result.status = module.info(&request);
  // Closed before the status is looked at, so a failed query does not leak the handle.
  table.close(handle, table.closeUser);
  if (result.status == CUT_SUCCESS) {
    result.width = fileInfo.width;
    result.height = fileInfo.height;
    result.bitsPerPixel = fileInfo.bitsPerPixel;
    result.imageSize = fileInfo.imageSize;
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read correctly.
    result.compression.assign(fileInfo.compression,
                              strnlen(fileInfo.compression, sizeof(fileInfo.compression)));
  }
  return result;
}

int32_t loadImage(const FilterModule& module, const char* name, const IoTable& table,
                  Image& image) {
  CutInfo info = queryInfo(module, name, table);
  if (info.status != CUT_SUCCESS) return info.status;
  image.width = info.width;
  image.height = info.height;
  // Rows that are not delivered stay at colour index 0 if the load stops early.
  image.pixels.assign(static_cast<size_t>(info.width) * info.height, 0);
  return loadRows(module, name, table, info.width, info.height, image.palette,
                  [&](uint32_t index, const uint8_t* row) {
                    // Rows are packed without padding: with width 3, row 2 starts at byte 6.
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
  // One byte per pixel and no padding, so the stride equals the width.
  bitmap.stride = width;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = 8;
  bitmap.rowOrder = 1;
  LoadState state{&row, height, &palette};
  ThreadContext settings = makeSettings(table);
  LoadRequest request{};
  request.name = name;
  request.bitmap = &bitmap;
  request.callback = deliverRow;
  request.callbackValue = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state));
  request.settings = &settings;
  int32_t status = module.load(&request);
  // Copied again whatever the status, which covers a load that delivered no row 0. The caller's
  // earlier palette is overwritten even on failure.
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
  // The row buffer starts empty; prepareRows gives it its size.
  SaveState state{&row, width, height, {}};
  ThreadContext settings = makeSettings(table);
  SaveRequest request{};
  request.name = name;
  request.bitmap = &bitmap;
  request.param1 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state));
  request.prepare = prepareRows;
  request.finish = finishRows;
  request.getRow = fetchRow;
  request.settings = &settings;
  return module.save(&request);
}

}  // namespace host
