/*
 * Answers the server's ICD operations and state flushes from one in-memory ModelTarget instead of
 * a device, for fuzzing the IDE protocol. Almost every operation first calls operation(), which
 * counts it and sets stopRequested once the count passes the budget, then answers from the model.
 * Data and EEPROM accesses go through cellAt, so any address and count wrap within 16 bits. check
 * aborts the process when a count or buffer breaks the limits, so the fuzzer reports that input as
 * a crash. resetModelTarget must run before each input, because every call shares the global
 * model.
 */
#include "tests/support/model_icd.h"

#include <cstdlib>
#include <cstring>

#include "server/icdlink/icd_operations.h"
#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/startup/server_settings.h"

namespace icdserver::testing {

namespace {

ModelTarget model;

/// The most values one read may ask for: the ICD addresses 16 bits.
constexpr int READ_LIMIT = 0x10000;

/// Counts an operation; past the budget the session ends.
void operation() {
  // With budget 3, the fourth operation sets stopRequested; operations are still answered after
  // that.
  if (++model.operations > model.budget) {
    stopRequested = 1;
  }
}

// Aborts rather than using assert, so the check still holds in builds with NDEBUG.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Only the low 7 bits of pcHighMask count: pcHighMask 0x1F gives 0x1FFF, so the mask never exceeds
// 0x7FFF.
int pcMask() { return ((settings.pcHighMask & 0x7F) << 8) | 0xFF; }

/// The 16-bit data or EEPROM address i cells after address, as the wire has
/// it; unsigned, so that no address overflows.
size_t cellAt(int address, int i) { return (static_cast<uint32_t>(address) + static_cast<uint32_t>(i)) & 0xFFFF; }

}  // namespace

ModelTarget& modelTarget() { return model; }

// The mask comes from the current settings, so settings must already be in place. For example, pc
// 0x12345 with mask 0x1FFF becomes 0x0345.
void resetModelTarget(int pc, long budget) {
  std::memset(&model, 0, sizeof model);
  model.pc = pc & pcMask();
  model.budget = budget;
}

}  // namespace icdserver::testing

namespace icdserver {

using testing::cellAt;
using testing::check;
using testing::model;
using testing::operation;
using testing::pcMask;
using testing::READ_LIMIT;

// Not counted as an operation, so finding the device uses none of the budget.
int IcdFindAndOpen() { return 0; }

int IcdPowerUp() {
  operation();
  return 0;
}

int IcdSetVoltage(double) {
  operation();
  return 0;
}

int VddSampling(double& volts) {
  operation();
  volts = 5.0;
  return 0;
}

int IcdQueryHalted() {
  operation();
  return 0;
}

int IcdReadBlockEE(int address, int count, uint32_t* words) {
  operation();
  // A count of zero or less may come with a null buffer, because the loop then does nothing.
  check(count <= READ_LIMIT && (count <= 0 || words != nullptr));
  for (int i = 0; i < count; ++i) {
    words[i] = model.eeprom[cellAt(address, i)];
  }
  return 0;
}

int IcdReadData(int address, int count, uint32_t* values) {
  operation();
  check(count <= READ_LIMIT && (count <= 0 || values != nullptr));
  for (int i = 0; i < count; ++i) {
    values[i] = model.data[cellAt(address, i)];
  }
  return 0;
}

uint32_t IcdReadDataByte(int address) {
  uint32_t value = 0;
  IcdReadData(address, 1, &value);
  return value;
}

int IcdWriteData(int address, int count, const uint32_t* values) {
  operation();
  // Writes are limited to 255 values a call, and each value is cut to its low 8 bits.
  check(count >= 0 && count <= 255 && (count == 0 || values != nullptr));
  for (int i = 0; i < count; ++i) {
    model.data[cellAt(address, i)] = static_cast<uint8_t>(values[i]);
  }
  return 0;
}

int IcdReadReg(int code, uint32_t& value) {
  operation();
  const int number = code - READ_REGISTER_BASE;
  check(number >= 0 && number < CORE_REGISTER_COUNT);
  // PCATH and PCATL are derived from model.pc, not stored: pc 0x1234 reads 0x12 and 0x34.
  value = number == REGISTER_PCATH  ? static_cast<uint32_t>(model.pc >> 8)
          : number == REGISTER_PCATL ? static_cast<uint32_t>(model.pc & 0xFF)
                                     : model.registers[number];
  return 0;
}

int IcdWriteReg(int number, uint8_t value) {
  operation();
  check(number >= 0 && number < 8);  // the server writes R0..R7 only
  model.registers[number] = value;
  return 0;
}

// Goes through IcdReadReg, so each register counts separately against the budget.
int IcdReadCoreRegs(uint32_t values[CORE_REGISTER_COUNT]) {
  for (int i = 0; i < CORE_REGISTER_COUNT; ++i) {
    IcdReadReg(READ_REGISTER_BASE + i, values[i]);
  }
  return 0;
}

int IcdGetPC() {
  operation();
  return model.pc;
}

int IcdStep() {
  operation();
  // Wraps within the mask: with mask 0x1FFF, pc 0x1FFF steps to 0.
  model.pc = (model.pc + 1) & pcMask();
  return 0;
}

int IcdRun() {
  operation();
  return 0;  // the model target stops at once
}

int IcdRunTo(int address) {
  operation();
  IcdPollBreak();
  // After polling for a break, the pc jumps to the masked address, so the model always stops where
  // it was asked to run to.
  model.pc = address & pcMask();
  return 0;
}

int IcdHalt() {
  operation();
  return 0;
}

int IcdReset() {
  operation();
  model.pc = 0;
  return 0;
}

namespace {

void readInto(uint32_t* cells, int address) {
  for (int i = 0; i < BANK_CELLS; ++i) {
    cells[i] = model.data[cellAt(address, i)];
  }
}

}  // namespace

// Counted as one operation, however many cells are copied. The saved page is the upper nibble of
// PCH: PCH 0x35 gives page 3.
void FlushCoreState() {
  operation();
  for (int b = 0; b < 2; ++b) {
    readInto(sfrImage[b], b * 256);
    readInto(ramImage[b], b * 256 + 0x80);
  }
  readInto(flatImage[0], 0x000);
  readInto(flatImage[1], 0x080);
  readInto(flatImage[2], 0x180);
  coreSnapshot.pc = model.pc;
  savedPage = model.registers[REGISTER_PCH] >> 4;
}

void FlushUpperRam() {
  operation();
  readInto(flatImage[3], 0x280);
  readInto(flatImage[4], 0x380);
  // Banks 0 and 1 come from FlushCoreState; this covers bank 2 up to BANK_LIMIT - 1.
  for (int b = 2; b < BANK_LIMIT; ++b) {
    readInto(ramImage[b], b * 256 + 0x80);
  }
}

}  // namespace icdserver
