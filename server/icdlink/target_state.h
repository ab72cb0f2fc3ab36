// The target-state cache: the data memory and core registers of the halted
// target as last read by a flush (or written by the IDE since). Main thread only.
#pragma once

#include <cstdint>

namespace icdserver {

constexpr int BANK_LIMIT = 32;     ///< banks of each image in the banked layout
constexpr int BANK_CELLS = 128;    ///< cells of one SFR or RAM half-bank, or of one flat block
constexpr int FLAT_BLOCKS = 5;     ///< 0x000, 0x080, 0x180, 0x280, 0x380

/// Banked layout: sfrImage[b][i] is data address b * 256 + i.
extern uint32_t sfrImage[BANK_LIMIT][BANK_CELLS];
/// Banked layout: ramImage[b][i] is data address b * 256 + 0x80 + i.
extern uint32_t ramImage[BANK_LIMIT][BANK_CELLS];
/// Flat layout: the five blocks 0x000-0x07F, 0x080-0x0FF, 0x180-0x1FF, 0x280-0x2FF, 0x380-0x3FF.
extern uint32_t flatImage[FLAT_BLOCKS][BANK_CELLS];

/// The registers of the last FlushCoreState.
struct CoreSnapshot {
  int pc = 0;
  uint32_t psw = 0;
  uint32_t pch = 0;
  uint32_t r[8] = {};
};
extern CoreSnapshot coreSnapshot;

/// The 4K code page (0..15) that completes 12-bit jump targets.
extern int savedPage;

/// Refreshes the low banks, the monitor's saved registers and the core
/// registers from the target. A failed read is a fatal error.
void FlushCoreState();
/// Refreshes the RAM of the higher banks. A failed read is a fatal error.
void FlushUpperRam();

/// Keeps settings.sfrBankCount and settings.ramBankCount within the BANK_LIMIT
/// banks the images hold, with a warning on standard error for each count cut
/// down. Run once at start-up, before anything reads the counts.
void limitBankCounts();

}  // namespace icdserver
