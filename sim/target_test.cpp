// The target model: the monitor's save area, the ICD's register numbering,
// the break cell, and program loading; and the core's thread (run, halt,
// step, access while running, pacing).
#include "sim/target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "objlib/coff_writer.h"
#include "sim/runner.h"

namespace icdsim {
namespace {

TargetConfig configOf(bool banked, int ramBanks) {
  TargetConfig c;
  c.layout.banked = banked;
  c.ramBanks = ramBanks;
  return c;
}

TEST(SaveArea, CellsOfEachLayout) {
  struct Case {
    bool banked;
    int ramBanks;
    size_t count;
    uint16_t firstCell;
  };
  for (const Case& c : {Case{true, 2, 5, 0xF5}, Case{false, 1, 9, 0xF0}, Case{false, 2, 9, 0x1F0},
                        Case{false, 4, 9, 0x1F0}, Case{false, 0, 0, 0}}) {
    const std::vector<SavedRegister> area = saveArea(Layout{c.banked, 0x1F}, c.ramBanks);
    ASSERT_EQ(area.size(), c.count) << c.banked << " " << c.ramBanks;
    for (size_t i = 0; i < area.size(); ++i) {
      EXPECT_EQ(area[i].cell, c.firstCell + i);
    }
  }
  const std::vector<SavedRegister> flat = saveArea(Layout{false, 0x1F}, 1);
  EXPECT_TRUE(flat[2].isR && flat[2].reg == 6);  // S + 2 holds R6
  EXPECT_FALSE(flat[8].isR);
  EXPECT_EQ(flat[8].reg, 0x3C);
}

// For every saved register of every layout: halting puts the user's value in
// the cell and the monitor's in the register; the ICD reads the user's value;
// a write of the cell is what the program sees after resuming.
TEST(SaveArea, HaltSavesResumeRestoresAndACellWriteReachesTheProgram) {
  for (const auto& [banked, ramBanks] : {std::pair{true, 2}, std::pair{false, 1}, std::pair{false, 3}}) {
    Target t(configOf(banked, ramBanks));
    t.leaveMonitor();
    Machine& m = t.machine();
    for (const SavedRegister& s : t.saved()) {
      (s.isR ? m.r[s.reg] : m.data[s.reg]) = static_cast<uint8_t>(0x40 + s.cell % 16);
    }
    t.enterMonitor();
    for (const SavedRegister& s : t.saved()) {
      SCOPED_TRACE(std::to_string(s.cell));
      EXPECT_EQ(m.data[s.cell], 0x40 + s.cell % 16);
      EXPECT_EQ(s.isR ? m.r[s.reg] : t.readData(s.reg), MONITOR_VALUE);
      t.writeData(s.cell, static_cast<uint8_t>(0x80 + s.cell % 16));
    }
    EXPECT_EQ(t.readRegister(REG_PSW), 0x80 + (banked ? 0xF6 : (ramBanks == 1 ? 0xF4 : 0x1F4)) % 16);
    t.leaveMonitor();
    for (const SavedRegister& s : t.saved()) {
      EXPECT_EQ(s.isR ? m.r[s.reg] : m.data[s.reg], 0x80 + s.cell % 16) << s.cell;
    }
  }
}

TEST(SaveArea, RegisterWritesWhileHaltedGoToTheCells) {
  Target t(configOf(false, 1));  // S = 0xF0
  ASSERT_TRUE(t.inMonitor());
  EXPECT_TRUE(t.writeRegister(6, 0x66));
  EXPECT_TRUE(t.writeRegister(REG_PCH, 0x12));
  EXPECT_TRUE(t.writeRegister(2, 0x22));
  EXPECT_FALSE(t.writeRegister(12, 1));
  EXPECT_EQ(t.machine().data[0xF2], 0x66);
  EXPECT_EQ(t.machine().data[0xF5], 0x12);
  EXPECT_EQ(t.machine().r[2], 0x22);  // R2 is not saved
  EXPECT_EQ(t.readRegister(6), 0x66);
  EXPECT_EQ(t.readRegister(REG_PCH), 0x12);
  t.leaveMonitor();
  EXPECT_EQ(t.machine().r[6], 0x66);
  EXPECT_EQ(t.machine().data[PCH_ADDRESS], 0x12);
}

TEST(TargetModel, ProgramCounterRegistersAndBreakCell) {
  TargetConfig c;
  c.layout.pcHighMask = 0x3F;
  c.breakCell = 0x16E;
  Target t(c);
  EXPECT_TRUE(t.writeRegister(REG_PCATH, 0xFF));
  EXPECT_TRUE(t.writeRegister(REG_PCATL, 0x34));
  EXPECT_EQ(t.machine().pc, 0x3F34);
  EXPECT_EQ(t.readRegister(REG_PCATH), 0x3F);
  EXPECT_EQ(t.readData(PCL_ADDRESS), 0x34);
  t.writeData(PCL_ADDRESS, 0x56);
  EXPECT_EQ(t.machine().pc, 0x3F56);
  t.writeData(0x16E, 0xFF);
  t.writeData(0x16F, 0x12);
  EXPECT_EQ(t.breakAddress(), 0x3F12u);
  t.reset();
  EXPECT_EQ(t.machine().pc, 0);
  EXPECT_EQ(t.breakAddress(), 0x3F12u);  // data memory keeps its contents
}

TEST(TargetModel, LoadsProgramWordsAndFillsTheEmptyReservedArea) {
  m16::coff_builder b;
  const uint16_t code[] = {0x9905, 0x0008};
  b.add_code_section(".text", 0x10, code);
  const uint16_t reserved[] = {0xC000};
  b.add_code_section(".monitor", 4096 - 8, reserved);
  const uint16_t past[] = {1, 2, 3};
  b.add_code_section(".far", 4096, past);
  Target t(TargetConfig{});
  uint32_t skipped = 0;
  t.loadProgram(*b.build(), &skipped);
  EXPECT_EQ(skipped, 3u);
  EXPECT_EQ(t.machine().program[0x10], 0x9905);
  EXPECT_EQ(t.machine().program[0x11], 0x0008);
  EXPECT_EQ(t.machine().program[0x12], ERASED_WORD);
  EXPECT_EQ(t.machine().program[4096 - 8], 0xC000);
  for (uint32_t a = 4096 - 7; a < 4096; ++a) EXPECT_EQ(t.machine().program[a], 0x0008);
  EXPECT_EQ(t.machine().program[4096], ERASED_WORD);
  EXPECT_STREQ(opName(t.machine().decoded[0x10].op), "MOV");
}

/// A target whose program is: 0: INC 0x90; 1: JMP 0.
Target loopTarget() {
  Target t(TargetConfig{});
  t.machine().setWord(0, 0x0B90);
  t.machine().setWord(1, 0xC000);
  return t;
}

TEST(Runner, RunsToTheBreakCellAndHaltsInTheMonitor) {
  Target t = loopTarget();
  t.writeData(0x7E, 0x00);
  t.writeData(0x7F, 0x01);  // break after the JMP at 1
  t.writeRegister(REG_PSW, FLAG_C);
  Runner runner(t, 0);
  runner.run();
  ASSERT_TRUE([&] {
    for (int i = 0; i < 5000 && runner.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !runner.running();
  }());
  EXPECT_EQ(t.machine().pc, 0);
  EXPECT_EQ(t.machine().data[0x90], 1);
  EXPECT_TRUE(t.inMonitor());
  EXPECT_EQ(t.readRegister(REG_PSW), 0);  // the INC cleared the carry it was given
  EXPECT_EQ(runner.executed(), 2u);
}

TEST(Runner, HaltStopsAFreeRunningProgramAndAccessPausesIt) {
  Target t = loopTarget();
  t.writeData(0x7E, 0x10);  // break at 0x1000: never reached
  Runner runner(t, 0);
  runner.run();
  EXPECT_TRUE(runner.running());
  EXPECT_FALSE(runner.step());
  // The loop's own register stays in the program's hands while it is read.
  EXPECT_FALSE(runner.access([](Target& target) { return target.inMonitor(); }));
  runner.access([](Target& target) { target.writeData(0x20, 0x5A); });
  EXPECT_TRUE(runner.running());
  for (int i = 0; i < 5000 && runner.executed() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  runner.halt();
  EXPECT_FALSE(runner.running());
  EXPECT_TRUE(t.inMonitor());
  EXPECT_LE(t.machine().pc, 1);
  EXPECT_EQ(t.machine().data[0x20], 0x5A);
  const uint64_t executed = runner.executed();
  EXPECT_GE(executed, Runner::POLL_INTERVAL);
  EXPECT_TRUE(runner.step());
  EXPECT_EQ(runner.executed(), executed + 1);
  runner.reset();
  EXPECT_EQ(t.machine().pc, 0);
}

TEST(Runner, PacedCoreKeepsToItsRate) {
  Target t = loopTarget();
  t.writeData(0x7E, 0x10);
  Runner runner(t, 0.001);  // a thousand instructions a second
  runner.run();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  runner.halt();
  // Unpaced, 50 ms are millions of instructions; paced, at most about 50.
  EXPECT_LT(runner.executed(), 1000u);
}

}  // namespace
}  // namespace icdsim
