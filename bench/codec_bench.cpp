// SPDX-License-Identifier: MIT
// Row decoder and encoder throughput in bytes of pixels, beside memcpy of the same
// bytes as the ceiling.

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/photo_benchmarks.h"
#include "bench/pictures.h"
#include "bench/rows.h"
#include "codec/cutcodec.h"
#include "codec/row_paths.h"

namespace {

// Measures how many pixel bytes per second the row decoder and encoder handle, with a plain memory
// copy as the upper bound. The synthetic benchmarks build rows from a row-making function, while
// the picture benchmarks take theirs from a PictureRows, which holds each row both raw and packed.
// Rows are made and packed before the timed loop starts, so decoding is timed on ready input. The
// generated pictures are registered statically; main adds the photographs at run time, and on SSE2
// builds also runs them through the plain row functions.
constexpr uint32_t kWidth = 4096;
// One pass covers 64 × 4096 = 262144 pixel bytes. The decode, encode and copy benchmarks all use
// this size, so their rates compare directly.
constexpr uint32_t kRows = 64;

using RowMaker = std::vector<uint8_t> (*)(uint32_t, uint32_t);

struct Packed {
  std::vector<std::vector<uint8_t>> rows;
};

// Packs each generated row on its own. The encoder reports the length it used, and only that many
// bytes of the shared buffer are kept.
Packed pack(RowMaker make) {
  Packed p;
  // Room for 3 × 4096 + 1 = 12289 bytes, so a packed length still fits the 16-bit length that the
  // decoder takes.
  std::vector<uint8_t> out(3 * kWidth + 1);
  for (uint32_t y = 0; y < kRows; ++y) {
    std::vector<uint8_t> row = make(kWidth, y);
    uint32_t length;
    cutEncodeRow(kWidth, row.data(), out.data(), static_cast<uint32_t>(out.size()), &length);
    p.rows.emplace_back(out.begin(), out.begin() + length);
  }
  return p;
}

void decode(benchmark::State& state, RowMaker make) {
  Packed packed = pack(make);
  std::vector<uint8_t> row(kWidth);
  for (auto _ : state) {
    for (const auto& r : packed.rows) {
      // The decoder's result must count as used, or the compiler could treat the call as having no
      // effect.
      benchmark::DoNotOptimize(
          cutDecodeRow(static_cast<uint16_t>(r.size()), r.data(), row.data(), kWidth));
    }
    benchmark::ClobberMemory();
  }
  // Counts the pixels produced, not the packed bytes read. The cast comes first so that the
  // product is computed in 64 bits.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kWidth);
}

void encode(benchmark::State& state, RowMaker make) {
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < kRows; ++y) rows.push_back(make(kWidth, y));
  std::vector<uint8_t> out(3 * kWidth + 1);
  for (auto _ : state) {
    for (const auto& r : rows) {
      uint32_t length;
      cutEncodeRow(kWidth, r.data(), out.data(), static_cast<uint32_t>(out.size()), &length);
      benchmark::DoNotOptimize(length);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kWidth);
}

// Copies one 4096-byte row again and again, so the ceiling is that of a copy between two small
// buffers, not of a walk through a whole picture.
void copy(benchmark::State& state) {
  std::vector<uint8_t> in = bench::photoRow(kWidth, 0), out(kWidth);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      std::memcpy(out.data(), in.data(), kWidth);
      // Sits inside the row loop because the 64 copies are identical, from one row into one
      // buffer.
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kWidth);
}

// Rows of pictures as people store them, packets per pixel in the label.
struct PictureRows {
  // Zero means not built yet; pictureRows tests this to decide whether to fill the entry.
  uint32_t width = 0;
  std::vector<std::vector<uint8_t>> pixels, packed;
  double packetsPerPixel = 0;
};

// Splits a picture, stored as consecutive rows without padding, into separate raw rows and their
// packed forms. Both lists keep the row order, and the packet average is taken over the whole
// picture.
PictureRows rowsOf(const bench::Picture& picture) {
  PictureRows rows;
  rows.width = picture.width;
  std::vector<uint8_t> out(3 * picture.width + 1);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
    uint32_t length;
    cutEncodeRow(picture.width, row, out.data(), static_cast<uint32_t>(out.size()), &length);
    rows.pixels.emplace_back(row, row + picture.width);
    rows.packed.emplace_back(out.begin(), out.begin() + length);
  }
  rows.packetsPerPixel =
      bench::packetsPerPixel(rows.packed, static_cast<uint64_t>(picture.width) * picture.height);
  return rows;
}

// The benchmark library may call a benchmark function several times while it settles the iteration
// count, so each 2048 × 512 picture is built and packed once and then reused. The kind's value
// serves as an unchecked index and must stay below 3. The vector never changes size, which keeps
// the returned references valid.
const PictureRows& pictureRows(bench::PictureClass kind) {
  static std::vector<PictureRows> made(3);
  PictureRows& rows = made[static_cast<size_t>(kind)];
  if (rows.width == 0) rows = rowsOf(bench::makePicture(kind, 2048, 512));
  return rows;
}

using DecodeRow = CutDamage (*)(uint16_t, const uint8_t*, uint8_t*, uint16_t);
using EncodeRow = void (*)(uint32_t, const uint8_t*, uint8_t*, uint32_t, uint32_t*);

// The library's own path, as its callers get it.
void encodeWithLibrary(uint32_t width, const uint8_t* row, uint8_t* out, uint32_t size,
                       uint32_t* length) {
  cutEncodeRow(width, row, out, size, length);
}

// Both the packed length and the width are narrowed to 16 bits. With at most 3 × width + 1 packed
// bytes, both fit for widths up to 21844, since 3 × 21844 + 1 = 65533.
void decodeRows(benchmark::State& state, const PictureRows& rows, DecodeRow decode = cutDecodeRow) {
  std::vector<uint8_t> row(rows.width);
  for (auto _ : state) {
    for (const auto& r : rows.packed) {
      benchmark::DoNotOptimize(decode(static_cast<uint16_t>(r.size()), r.data(), row.data(),
                                      static_cast<uint16_t>(rows.width)));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rows.packed.size() *
                          rows.width);
  // Inverts the average and cuts the text to four characters without rounding: 0.3 packets per
  // pixel gives 3.333333, shown as 3.33.
  state.SetLabel("1 packet per " + std::to_string(1 / rows.packetsPerPixel).substr(0, 4) +
                 " pixels");
}

// The output buffer is allocated once, outside the timed loop, and each row overwrites the one
// before it.
void encodeRows(benchmark::State& state, const PictureRows& rows,
                EncodeRow encode = encodeWithLibrary) {
  std::vector<uint8_t> out(3 * rows.width + 1);
  for (auto _ : state) {
    for (const auto& r : rows.pixels) {
      uint32_t length;
      encode(rows.width, r.data(), out.data(), static_cast<uint32_t>(out.size()), &length);
      benchmark::DoNotOptimize(length);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rows.pixels.size() *
                          rows.width);
  state.SetLabel("1 packet per " + std::to_string(1 / rows.packetsPerPixel).substr(0, 4) +
                 " pixels");
}

void decodePicture(benchmark::State& state, bench::PictureClass kind) {
  decodeRows(state, pictureRows(kind));
}

void encodePicture(benchmark::State& state, bench::PictureClass kind) {
  encodeRows(state, pictureRows(kind));
}

BENCHMARK_CAPTURE(decodePicture, dithered_photo, bench::PictureClass::DitheredPhoto);
BENCHMARK_CAPTURE(decodePicture, dithered_painting, bench::PictureClass::DitheredPainting);
BENCHMARK_CAPTURE(decodePicture, flat_art, bench::PictureClass::FlatArt);
BENCHMARK_CAPTURE(encodePicture, dithered_photo, bench::PictureClass::DitheredPhoto);
BENCHMARK_CAPTURE(encodePicture, dithered_painting, bench::PictureClass::DitheredPainting);
BENCHMARK_CAPTURE(encodePicture, flat_art, bench::PictureClass::FlatArt);
BENCHMARK_CAPTURE(decode, photo, bench::photoRow);
BENCHMARK_CAPTURE(decode, flat, bench::flatRow);
BENCHMARK_CAPTURE(decode, alternating, bench::alternatingRow);
BENCHMARK_CAPTURE(encode, photo, bench::photoRow);
BENCHMARK_CAPTURE(encode, flat, bench::flatRow);
BENCHMARK_CAPTURE(encode, alternating, bench::alternatingRow);
BENCHMARK(copy);

}  // namespace

int main(int argc, char** argv) {
  // The callback only registers benchmarks, which run after it has returned. The lambdas therefore
  // copy the pointer to the rows and keep no reference to the photo.
  return bench::runWithPhotos(argc, argv, [](const bench::Photo& photo) {
    auto* rows = new PictureRows(rowsOf(photo.picture));  // lives as long as the run
    benchmark::RegisterBenchmark(("decodePicture/" + photo.name).c_str(),
                                 [rows](benchmark::State& state) { decodeRows(state, *rows); });
    benchmark::RegisterBenchmark(("encodePicture/" + photo.name).c_str(),
                                 [rows](benchmark::State& state) { encodeRows(state, *rows); });
#if defined(__SSE2__)
    // The plain path, which machines without SSE2 get, beside the SSE2 one.
    benchmark::RegisterBenchmark(
        ("decodePlain/" + photo.name).c_str(),
        [rows](benchmark::State& state) { decodeRows(state, *rows, codec::decodeRowPlain); });
    benchmark::RegisterBenchmark(
        ("encodePlain/" + photo.name).c_str(),
        [rows](benchmark::State& state) { encodeRows(state, *rows, codec::encodeRowPlain); });
#endif
  });
}
