// Row decoder and encoder throughput in bytes of pixels, beside memcpy of the same
// bytes as the ceiling.

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/images.h"
#include "cut/codec.h"

namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kRows = 64;

using RowMaker = std::vector<uint8_t> (*)(uint32_t, uint32_t);

struct Packed {
  std::vector<std::vector<uint8_t>> rows;
};

Packed pack(RowMaker make) {
  Packed p;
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
      benchmark::DoNotOptimize(cutDecodeRow(static_cast<uint16_t>(r.size()), r.data(), row.data(), kWidth));
    }
    benchmark::ClobberMemory();
  }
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

void copy(benchmark::State& state) {
  std::vector<uint8_t> in = bench::photoRow(kWidth, 0), out(kWidth);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      std::memcpy(out.data(), in.data(), kWidth);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kWidth);
}

BENCHMARK_CAPTURE(decode, photo, bench::photoRow);
BENCHMARK_CAPTURE(decode, flat, bench::flatRow);
BENCHMARK_CAPTURE(decode, alternating, bench::alternatingRow);
BENCHMARK_CAPTURE(encode, photo, bench::photoRow);
BENCHMARK_CAPTURE(encode, flat, bench::flatRow);
BENCHMARK_CAPTURE(encode, alternating, bench::alternatingRow);
BENCHMARK(copy);

}  // namespace
