// Core registers and the program counter, and the two writes: a data byte
// (through the monitor's save cells) and a core register. The writes keep the
// target-state cache in step with what they sent.
#include <cstdio>

#include "server/icdlink/icd_operations.h"
#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/session/command_fields.h"
#include "server/session/memory_commands.h"
#include "server/session/reply_text.h"
#include "server/session/reporting.h"
#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

/// A register the monitor uses itself while the target is halted, and the
/// data cell where it keeps the user's value meanwhile.
struct SaveCell {
  int reg;
  int cell;
};
constexpr int SAVE_CELL_COUNT = 5;
constexpr SaveCell BANKED_SAVE_CELLS[SAVE_CELL_COUNT] = {
    {0x17, 0xF5}, {0x03, 0xF6}, {0x0A, 0xF7}, {0x3B, 0xF8}, {0x39, 0xF9}};

/// The save cells of the layout in use; none for a flat layout without RAM
/// banks. The flat save area starts where the state flush reads it: 0xF0
/// with one RAM bank, 0x1F0 with more; the registers' cells are 4..8 of it.
int saveCells(SaveCell (&cells)[SAVE_CELL_COUNT]) {
  if (settings.bankedRam) {
    for (int i = 0; i < SAVE_CELL_COUNT; ++i) {
      cells[i] = BANKED_SAVE_CELLS[i];
    }
    return SAVE_CELL_COUNT;
  }
  if (settings.ramBankCount < 1) {
    return 0;
  }
  const int area = settings.ramBankCount == 1 ? 0xF0 : 0x1F0;
  constexpr int FLAT_REGISTERS[SAVE_CELL_COUNT] = {0x03, 0x0A, 0x3A, 0x3B, 0x3C};
  for (int i = 0; i < SAVE_CELL_COUNT; ++i) {
    cells[i] = {FLAT_REGISTERS[i], area + 4 + i};
  }
  return SAVE_CELL_COUNT;
}

int programCounterOf(uint32_t high, uint32_t low) {
  return static_cast<int>(((high & static_cast<uint32_t>(settings.pcHighMask)) << 8) + low);
}

}  // namespace

int programCounter(const std::string&) {
  uint32_t high = 0;
  uint32_t low = 0;
  IcdReadReg(READ_REGISTER_BASE + REGISTER_PCATH, high);
  IcdReadReg(READ_REGISTER_BASE + REGISTER_PCATL, low);
  ReplyText reply;
  reply.append("regs");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"  // the IDE's "%0.4x": '0' beside a precision
  reply.append("$PC|%0.4x", static_cast<unsigned>(programCounterOf(high, low)));
#pragma GCC diagnostic pop
  reply.append("\n");
  reply.send(REQUEST_CHANNEL);
  return 0;
}

int coreRegisters(const std::string&) {
  uint32_t values[CORE_REGISTER_COUNT] = {};
  IcdReadCoreRegs(values);
  ReplyText reply;
  reply.append("regs");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"  // the IDE's "%0.4x" and "%0.2x": '0' beside a precision
  reply.append("$PC|%0.4x", static_cast<unsigned>(programCounterOf(values[REGISTER_PCATH], values[REGISTER_PCATL])));
  for (int r = 0; r < 8; ++r) {
    reply.append("$R%d|%0.2x", r, values[r]);
  }
  reply.append("$PSW|%0.2x", values[REGISTER_PSW]);
  reply.append("$PCH|%0.2x", values[REGISTER_PCH]);
#pragma GCC diagnostic pop
  reply.append("\n");
  reply.send(REQUEST_CHANNEL);
  return 0;
}

int writeDataByte(const std::string& arguments) {
  requireFields(arguments, 2);
  int a = numberField(0);
  const int v = numberField(1);
  SaveCell cells[SAVE_CELL_COUNT];
  const int saved = saveCells(cells);
  for (int i = 0; i < saved; ++i) {
    if (a == cells[i].reg) {
      a = cells[i].cell;
      break;
    }
  }
  const uint32_t value = static_cast<uint32_t>(v);  // the low byte goes to the target
  if (IcdWriteData(a, 1, &value) != 0) {
    fatalError("Write Target Ram Failed!\n");
  }
  // The cache keeps the value as the IDE gave it, uncut.
  if (uint32_t* cell = cacheCellOf(a)) {
    *cell = value;
  }
  for (int i = 0; i < saved; ++i) {
    uint32_t* reg = cacheCellOf(cells[i].reg);
    const uint32_t* save = cacheCellOf(cells[i].cell);
    if (reg != nullptr && save != nullptr) {
      *reg = *save;
    }
  }
  sendText(REQUEST_CHANNEL, "ok\n");
  return 0;
}

int writeCoreRegister(const std::string& arguments) {
  requireFields(arguments, 2);
  const int n = numberField(0);
  const int v = numberField(1);
  // Only R0..R7 have cache cells (and this command's meaning).
  if (n < 0 || n > 7) {
    sendText(REQUEST_CHANNEL, "ng\n");
    return -1;
  }
  coreSnapshot.r[n] = static_cast<uint32_t>(v);
  if (IcdWriteReg(n, static_cast<uint8_t>(v & 0xFF)) != 0) {
    sendText(REQUEST_CHANNEL, "ng\n");  // the cache keeps v
    return -1;
  }
  sendText(REQUEST_CHANNEL, "ok\n");
  return 0;
}

}  // namespace icdserver
