// Instructions per second of the free-running core (goal: 10^8 on one core),
// on a loop that mixes arithmetic, memory, skips and calls: the interpreter
// alone, and the core thread as icdsim runs it (with its halt polling); each
// also with the execution counts of --coverage and --profile on.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "sim/runner.h"

namespace {

using icdsim::Machine;

// 0: MOV R1, #16      9910
// 1: CALL 10          D00A
// 2: ADD R2, 0x90     2490
// 3: INC 0x91         0B91
// 4: JB 0x91, 0       7891   skips word 5 every other time
// 5: XOR R3, #0x55    AB55
// 6: DECJZ R1         FF59   skips word 7 once in 16
// 7: JMP 1            C001
// 8: JMP 0            C000
// 10: MOV 0x90, R2    5590
// 11: SUB R3, #1      A301
// 12: LD R4, [R5]     F72C
// 13: RLC 0x92        1392
// 14: CRET            0008
constexpr uint16_t PROGRAM[][2] = {
    {0, 0x9910},  {1, 0xD00A},  {2, 0x2490},  {3, 0x0B91},  {4, 0x7891},  {5, 0xAB55},  {6, 0xFF59},
    {7, 0xC001},  {8, 0xC000},  {10, 0x5590}, {11, 0xA301}, {12, 0xF72C}, {13, 0x1392}, {14, 0x0008},
};

void load(Machine& m) {
  for (const auto& [address, word] : PROGRAM) m.setWord(address, word);
  m.r[5] = 0x91;
}

void BM_Interpreter(benchmark::State& state, bool counting) {
  Machine m;
  load(m);
  if (counting) {
    m.countExecutions();
  }
  uint64_t executed = 0;
  for (auto _ : state) {
    executed += icdsim::run(m, 1 << 20, icdsim::NO_BREAK).executed;
  }
  benchmark::DoNotOptimize(m.data[0x90]);
  state.SetItemsProcessed(static_cast<int64_t>(executed));
  // The same rate under the name the core thread reports it by.
  state.counters["per_cpu_second"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Interpreter, plain, false);
BENCHMARK_CAPTURE(BM_Interpreter, counting, true);

/// CPU seconds the process has used (the benchmark's own thread sleeps while
/// the core thread runs).
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_CoreThread(benchmark::State& state, bool counting) {
  icdsim::Target target(icdsim::TargetConfig{});
  load(target.machine());
  if (counting) {
    target.machine().countExecutions();
  }
  target.writeData(0x7E, 0x10);  // break at 0x1000: never reached
  icdsim::Runner runner(target, 0);
  uint64_t executed = 0;
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    const uint64_t before = runner.executed();
    runner.run();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runner.halt();
    executed += runner.executed() - before;
  }
  state.SetItemsProcessed(static_cast<int64_t>(executed));
  state.counters["per_cpu_second"] = static_cast<double>(executed) / (processCpuSeconds() - cpuBefore);
}
BENCHMARK_CAPTURE(BM_CoreThread, plain, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CoreThread, counting, true)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
