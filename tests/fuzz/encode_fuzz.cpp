// SPDX-License-Identifier: MIT
// cutconv's PNG reading on arbitrary bytes, with its compositing and quantising, into
// fltSave, all in memory. Whatever the bytes, the path ends with a
// defined status, every file closed and every kernel block given back.

#include <cstdio>
#include <utility>

#include "filter/exports.h"
#include "runtime/context.h"
#include "tests/fuzz/harness.h"
#include "toolkit/host/images.h"
#include "toolkit/host/io_tables.h"
#include "toolkit/imgkernel/imgkernel.h"
#include "tools/cutconv/indexed_image.h"
#include "tools/cutconv/png_io.h"

namespace {

// The quantiser's time grows with the picture; the fuzzer's budget is for the parsing.
constexpr uint64_t kMostPixels = 1 << 18;

const FilterModule& linkedModule() {
  static FilterModule module = [] {
    FilterModule m;
    m.info = fltInfo;
    m.load = fltLoad;
    m.save = fltSave;
    return m;
  }();
  return module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::MemoryFiles files;
  static ThreadContext settings = host::makeSettings(files.table());
  files.files.clear();
  RequestSettings{
      reinterpret_cast<const uint8_t*>(&settings)};  // the thread's context is no leak of the save
  std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (stream == nullptr) return 0;
  cutconv::PngReader reader;
  reader.background = {size > 0 ? data[size - 1] : uint8_t{0}, 128, 255};
  std::string error;
  if (!reader.open(stream, error)) return 0;
  if (static_cast<uint64_t>(reader.width) * reader.height > kMostPixels) return 0;
  int32_t live = kernelTestLiveBlocks();
  int32_t status;
  if (reader.indexed && !reader.interlaced) {
    std::array<uint8_t, 1024> palette{};
    cutconv::toBgr0Palette(reader.palette, palette);
    status =
        host::saveRows(linkedModule(), "img.cut", files.table(), reader.width, reader.height,
                       palette, [&](uint32_t, uint8_t* row) { return reader.readRow(row, error); });
  } else {
    cutconv::PngPicture picture;
    cutconv::IndexedImage indexed;
    cutconv::Conversion how;
    if (!cutconv::readRest(reader, picture, error) ||
        !cutconv::toIndexed(picture, size % 2 == 0, indexed, how, error)) {
      return 0;
    }
    host::Image image{indexed.width, indexed.height, std::move(indexed.pixels), indexed.palette};
    status = host::saveImage(linkedModule(), "img.cut", files.table(), image);
  }
  const bool defined = status == 1 || status == -1 || status == -9;
  if (!defined || files.openCount() != 0 || kernelTestLiveBlocks() != live) __builtin_trap();
  return 0;
}
