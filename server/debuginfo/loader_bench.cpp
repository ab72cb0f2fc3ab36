// Loading the debug information of a large program: an object of 32K program
// words, 20K line entries and 5K symbols, plus equate files of 10K lines.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "objlib/coff_writer.h"
#include "objlib/large_object.h"
#include "server/debuginfo/debug_tables.h"
#include "server/debuginfo/loader.h"
#include "server/startup/server_settings.h"

namespace {

struct fixture {
  fixture() {
    root = std::filesystem::temp_directory_path() / "bench_debuginfo";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "src");
    object = (root / "program.cof").string();
    m16::write_file_bytes(object, m16::large_object_bytes());
    for (int f = 0; f < 4; ++f) {
      std::ofstream out(root / "src" / ("module" + std::to_string(f) + ".equ"));
      for (int l = 0; l < 2500; ++l) out << std::hex << (0x20 + l % 0x200) << " equate_" << f << "_" << l << "\n";
    }
    icdserver::settings.sourceDir = (root / "src").string();
  }
  ~fixture() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
  std::string object;
};

void BM_LoadDebugInfo(benchmark::State& state) {
  fixture f;
  for (auto _ : state) {
    icdserver::variable_list = nullptr;
    icdserver::load_debug_info(f.object.c_str());
  }
  state.counters["lines"] = static_cast<double>(icdserver::line_table.size());
  state.counters["words"] = static_cast<double>(icdserver::code_word_table.size());
}
BENCHMARK(BM_LoadDebugInfo)->Unit(benchmark::kMillisecond);

// Heap taken by one load: the object (records, texts, memory images) and the
// tables with their records.
void BM_LoadDebugInfoMemory(benchmark::State& state) {
  fixture f;
  double heap = 0;
  for (auto _ : state) {
    icdserver::line_table.clear();
    icdserver::code_word_table.clear();
    icdserver::variable_list = nullptr;
    const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
    icdserver::load_debug_info(f.object.c_str());
    heap = static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd - before);
  }
  state.counters["heap_MiB"] = heap / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadDebugInfoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
