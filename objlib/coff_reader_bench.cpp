// Reading a large object: 32K program words, 20K line entries, 5K symbols.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "objlib/coff_reader.h"
#include "objlib/coff_writer.h"

namespace {

std::vector<uint8_t> large_object() {
  m16::coff_builder b;
  b.set_processor(m16::find_processor_by_name("qz5r480"));
  std::vector<uint16_t> words(32 * 1024);
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<uint16_t>(0x9800 + i * 7);
  }
  const int code = b.add_code_section(".text", 0, words);
  const int bss = b.add_bss_section(".bss", 0x20, 0x400);
  const uint32_t file = b.add_file_symbol("src/a_rather_long_source_file_name.c");
  for (uint32_t l = 0; l < 20000; ++l) {
    b.add_line(code, file, static_cast<uint16_t>(1 + l / 2), l);
  }
  b.add_section_symbol(code);
  b.add_section_symbol(bss);
  while (b.next_symbol_index() < 5000) {
    const uint32_t n = b.next_symbol_index();
    if (n % 5 == 0) {
      b.add_symbol({"function_number_" + std::to_string(n), n, static_cast<int16_t>(code), 0,
                    m16::coff::DERIVED_FUNCTION, m16::coff::CLASS_EXTERNAL,
                    {m16::coff_aux_def::raw({1, 2}), m16::coff_aux_def::reference(n - 1, 0)}});
    } else {
      b.add_symbol({"v" + std::to_string(n), 0x20 + n % 0x400, static_cast<int16_t>(bss), 12, 0,
                    m16::coff::CLASS_STATIC, {}});
    }
  }
  return b.bytes();
}

void BM_ReadLargeObjectFromBytes(benchmark::State& state) {
  const std::vector<uint8_t> bytes = large_object();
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
  m16::write_file_bytes(path.string(), large_object());
  for (auto _ : state) {
    auto object = m16::read_object_file(path.string());
    benchmark::DoNotOptimize(object.get());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadLargeObjectFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
