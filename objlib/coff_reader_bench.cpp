// Reading a large object: 32K program words, 20K line entries, 5K symbols.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "objlib/coff_reader.h"
#include "objlib/coff_writer.h"
#include "objlib/large_object.h"

namespace {

void BM_ReadLargeObjectFromBytes(benchmark::State& state) {
  const std::vector<uint8_t> bytes = m16::large_object_bytes();
  for (auto _ : state) {
    auto object = m16::read_object_bytes("large.cof", bytes.data(), bytes.size());
    benchmark::DoNotOptimize(object.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadLargeObjectFromBytes)->Unit(benchmark::kMillisecond);

// A hostile object: 2000 sections and 2000 symbols whose names are suffixes of
// one text of 100,000 characters (and of a copy of it). Matching section names
// to symbols must stay linear in the bytes of the string table.
std::vector<uint8_t> shared_names_object() {
  constexpr uint32_t count = 2000;
  constexpr uint32_t length = 100000;
  m16::coff_builder b;
  for (uint32_t i = 0; i < count; ++i) {
    b.add_bss_section("s", 0, 0);
    b.add_symbol({"y", 0, 0, 0, 0, 0, {}});
  }
  std::vector<uint8_t> bytes = b.bytes();
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  const size_t table = bytes.size() - 4;  // only the table's length field so far
  for (int copy = 0; copy < 2; ++copy) {
    bytes.insert(bytes.end(), length, 'n');
    bytes.push_back(0);
  }
  const uint32_t symbols = bytes[8] | (bytes[9] << 8) | (bytes[10] << 16) | (bytes[11] << 24);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t section = 20 + 40 * size_t{i};
    put32(section, 0);
    put32(section + 4, static_cast<uint32_t>(bytes.size() - table) - 2 * (length + 1) + i);  // first copy
    const size_t symbol = symbols + 20 * size_t{i};
    put32(symbol, 0);
    put32(symbol + 4, static_cast<uint32_t>(bytes.size() - table) - (length + 1) + i);  // second copy
  }
  return bytes;
}

void BM_ReadObjectWithSharedLongNames(benchmark::State& state) {
  const std::vector<uint8_t> bytes = shared_names_object();
  for (auto _ : state) {
    auto object = m16::read_object_bytes("shared.cof", bytes.data(), bytes.size());
    benchmark::DoNotOptimize(object.get());
  }
}
BENCHMARK(BM_ReadObjectWithSharedLongNames)->Unit(benchmark::kMillisecond);

void BM_ReadLargeObjectFromFile(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench_coff_reader.cof";
  m16::write_file_bytes(path.string(), m16::large_object_bytes());
  for (auto _ : state) {
    auto object = m16::read_object_file(path.string());
    benchmark::DoNotOptimize(object.get());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadLargeObjectFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
