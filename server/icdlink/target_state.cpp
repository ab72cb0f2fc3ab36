// The two refreshes of the target-state cache from the ICD.
#include "server/icdlink/target_state.h"

#include <cstdio>

#include "server/icdlink/icd_operations.h"
#include "server/session/reporting.h"
#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

/// Data address of the first cell of flat block 1..4 (block 0 starts at 0).
constexpr int FLAT_BLOCK_ADDRESS[FLAT_BLOCKS] = {0x000, 0x080, 0x180, 0x280, 0x380};

/// A bank count as the images hold it: at most BANK_LIMIT, never negative.
int banksKept(long count) { return count < 0 ? 0 : count > BANK_LIMIT ? BANK_LIMIT : static_cast<int>(count); }

uint32_t readRegister(int number) {
  uint32_t value = 0;
  IcdReadReg(READ_REGISTER_BASE + number, value);
  return value & 0xFF;
}

/// The value of a data-memory cell as the flat blocks hold it (the save
/// area lies in block 1 or 2).
uint32_t flatCell(int address) {
  for (int block = FLAT_BLOCKS - 1; block >= 0; --block) {
    if (address >= FLAT_BLOCK_ADDRESS[block] && address < FLAT_BLOCK_ADDRESS[block] + BANK_CELLS) {
      return flatImage[block][address - FLAT_BLOCK_ADDRESS[block]];
    }
  }
  return 0;
}

void readFlatBlock(int block, const char* failure) {
  if (IcdReadData(FLAT_BLOCK_ADDRESS[block], BANK_CELLS, flatImage[block]) != 0) {
    fatalError("%s", failure);
  }
}

/// PCH into the snapshot, and the code page it names.
void takePch(uint32_t pch) {
  coreSnapshot.pch = pch;
  savedPage = static_cast<int>(pch >> 4);
}

void flushBanked() {
  const int sfrBanks = banksKept(settings.sfrBankCount);
  for (int b = 0; b < sfrBanks; ++b) {
    if (IcdReadData(b * 256, BANK_CELLS, sfrImage[b]) != 0) {
      fatalError("flush SFR(BANK %d) failed!\n", b);
    }
  }
  if (IcdReadData(0x80, BANK_CELLS, ramImage[0]) != 0) {
    fatalError("flush RAM(0x80:128) failed!\n");
  }
  if (settings.ramBankCount > 1 && IcdReadData(0x180, BANK_CELLS, ramImage[1]) != 0) {
    fatalError("flush RAM(0x180:128) failed!\n");
  }
  // The monitor's copies of the registers it uses itself (0xF5..0xF9).
  constexpr int SAVED_INTO[] = {0x17, 0x03, 0x0A, 0x3B, 0x39};
  for (int i = 0; i < 5; ++i) {
    sfrImage[0][SAVED_INTO[i]] = ramImage[0][0x75 + i];
  }
  coreSnapshot.psw = readRegister(REGISTER_PSW);
  sfrImage[0][0x03] = coreSnapshot.psw;
  takePch(readRegister(REGISTER_PCH));
  sfrImage[0][0x0A] = coreSnapshot.pch;
  for (int r = 0; r < 8; ++r) {
    coreSnapshot.r[r] = readRegister(r);
  }
  const uint32_t low = readRegister(REGISTER_PCATL);
  const uint32_t high = readRegister(REGISTER_PCATH);
  coreSnapshot.pc = static_cast<int>(((high & static_cast<uint32_t>(settings.pcHighMask)) << 8) | low);
}

void flushFlat() {
  readFlatBlock(0, "flush ram(0x00-0x7F) failed!\n");
  if (settings.ramBankCount >= 1) {
    readFlatBlock(1, "flush ram(0x80-0xFF) failed!\n");
  }
  if (settings.ramBankCount >= 2) {
    readFlatBlock(2, "flush ram(0x180-0x1FF) failed!\n");
  }
  if (settings.ramBankCount >= 1) {
    const int s = settings.ramBankCount == 1 ? 0xF0 : 0x1F0;
    coreSnapshot.r[0] = flatCell(s + 0);
    coreSnapshot.r[1] = flatCell(s + 1);
    coreSnapshot.r[6] = flatCell(s + 2);
    coreSnapshot.r[7] = flatCell(s + 3);
    coreSnapshot.psw = flatImage[0][0x03] = flatCell(s + 4);
    coreSnapshot.pch = flatImage[0][0x0A] = flatCell(s + 5);
    flatImage[0][0x3A] = flatCell(s + 6);
    flatImage[0][0x3B] = flatCell(s + 7);
    flatImage[0][0x3C] = flatCell(s + 8);
  }
  coreSnapshot.psw = readRegister(REGISTER_PSW);
  takePch(readRegister(REGISTER_PCH));
  for (int r = 0; r < 6; ++r) {
    coreSnapshot.r[r] = readRegister(r);
  }
  const uint32_t low = readRegister(REGISTER_PCATL);
  const uint32_t high = readRegister(REGISTER_PCATH);
  // This layout's program counter is always 13 bits wide.
  coreSnapshot.pc = static_cast<int>(((high & 0x1F) << 8) | low);
}

}  // namespace

void FlushCoreState() {
  if (settings.bankedRam) {
    flushBanked();
  } else {
    flushFlat();
  }
}

void FlushUpperRam() {
  if (settings.bankedRam) {
    const int ramBanks = banksKept(settings.ramBankCount);
    for (int b = 2; b < ramBanks; ++b) {
      if (IcdReadData(b * 256 + 0x80, BANK_CELLS, ramImage[b]) != 0) {
        // The console's own text (bank 2 prints as 0x0280); GCC flags the
        // '0' beside a precision, which C defines, so the check is silenced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        fatalError("flush RAM(0x%0.2x80:128) failed!\n", static_cast<unsigned>(b));
#pragma GCC diagnostic pop
      }
    }
    return;
  }
  if (settings.ramBankCount >= 3) {
    readFlatBlock(3, "flush ram(0x280-0x2FF) failed!\n");
  }
  if (settings.ramBankCount >= 4) {
    readFlatBlock(4, "flush ram(0x380-0x3FF) failed!\n");
  }
}

}  // namespace icdserver
