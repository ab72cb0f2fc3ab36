// Decoding speed of the disassembler: every one of the 65536 program words,
// as the code word fill and `m16dump --decode-all` do.
#include <benchmark/benchmark.h>

#include "objlib/disassembler.h"

namespace {

void BM_DecodeAllWords(benchmark::State& state) {
  char buffer[64];
  for (auto _ : state) {
    for (uint32_t word = 0; word <= 0xFFFF; ++word) {
      buffer[0] = '\0';
      benchmark::DoNotOptimize(m16::decode_instruction(word, buffer, sizeof buffer));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_DecodeAllWords)->Unit(benchmark::kMillisecond);

void BM_DisassembleImage(benchmark::State& state) {
  // A program memory full of words, read through the class like a section.
  auto image = m16::memory_create();
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    m16::morvak16_class.write_word(*image, word * 2, word);
  }
  char buffer[64];
  for (auto _ : state) {
    for (uint32_t address = 0; address < 0x20000; address += 2) {
      benchmark::DoNotOptimize(m16::disassemble(*image, address, &m16::morvak16_class, buffer, sizeof buffer));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * 0x10000);
}
BENCHMARK(BM_DisassembleImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
