// The state flushes against a scripted ICD: the order of the block and
// register reads in both layouts, and the copies from the monitor's save area.
#include "server/icdlink/target_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "server/icdlink/icd_operations.h"
#include "tests/support/scripted_link.h"

namespace icdserver {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using testing::Bytes;

// The status byte of each scripted reply; block() puts 'N' in its place to make a read fail.
constexpr uint8_t U = 'U';

/// The byte the scripted target holds at a data address.
uint8_t memoryAt(int address) { return static_cast<uint8_t>(address * 7 + 3); }

/// Register values of the scripted target, by read code.
uint8_t registerValue(int code) { return code == 0xA9 ? 0x2B : static_cast<uint8_t>(code - 0x90); }

// The flush tests against a scripted ICD. Each test scripts every exchange, then connects, then
// flushes; expectScriptDone checks that no scripted read was left over.
class FlushTest : public testing::ScriptedLink {
 protected:
  void SetUp() override {
    ScriptedLink::SetUp();
    std::memset(sfrImage, 0, sizeof sfrImage);
    std::memset(ramImage, 0, sizeof ramImage);
    std::memset(flatImage, 0, sizeof flatImage);
    // Clearing the images and the snapshot means a value a test finds there was written by this
    // flush, not left by an earlier test.
    coreSnapshot = CoreSnapshot{};
  }

  void block(int address, uint8_t status = U) {
    // A block read sends the address low byte first, then the high byte, then the count of 128
    // cells; its data reply starts with the status byte.
    icd.exchange(0x35, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 128}, 0xCA, {U});
    Bytes data{status};
    for (int i = 0; i < 128; ++i) {
      data.push_back(memoryAt(address + i));
    }
    icd.answer(0x3A, data);
  }

  void registers(std::initializer_list<int> codes) {
    for (int code : codes) {
      // Each register read sends its code with no payload and is acknowledged by 0xFF minus the
      // code; registerValue gives 0x18 for 0xA8 and 0x2B for 0xA9.
      icd.exchange(static_cast<uint8_t>(code), {}, static_cast<uint8_t>(0xFF - code), {U, registerValue(code)});
    }
  }


};

TEST_F(FlushTest, BankedLayoutReadsSfrBanksThenRamThenRegisters) {
  settings.bankedRam = true;
  settings.sfrBankCount = 2;
  settings.ramBankCount = 2;
  settings.pcHighMask = 0x3F;
  block(0x000);
  block(0x100);
  block(0x080);
  block(0x180);
  // The codes follow the order flushBanked reads them: PSW, PCH, the eight registers, then the
  // PC's low byte and its high byte.
  registers({0xA8, 0xA9, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xAB, 0xAA});
  connect();
  FlushCoreState();
  FlushUpperRam();  // two RAM banks: nothing more to read
  expectScriptDone();

  // Bank 1 of the SFR image starts at 0x100, so its cell 0x05 is address 0x105.
  EXPECT_EQ(sfrImage[1][0x05], memoryAt(0x105));
  EXPECT_EQ(ramImage[1][0x7F], memoryAt(0x1FF));
  // The monitor's save cells 0xF5, 0xF8, 0xF9; PSW and PCH come from the registers.
  EXPECT_EQ(sfrImage[0][0x17], memoryAt(0xF5));
  // ramImage[0] starts at 0x80, so the save cells 0x75 + i are addresses 0xF5 to 0xF9.
  EXPECT_EQ(sfrImage[0][0x3B], memoryAt(0xF8));
  EXPECT_EQ(sfrImage[0][0x39], memoryAt(0xF9));
  EXPECT_EQ(sfrImage[0][0x03], registerValue(0xA8));
  EXPECT_EQ(sfrImage[0][0x0A], 0x2Bu);
  EXPECT_EQ(coreSnapshot.psw, registerValue(0xA8));
  EXPECT_EQ(coreSnapshot.pch, 0x2Bu);
  // PCH reads as 0x2B, and 0x2B >> 4 gives code page 2.
  EXPECT_EQ(savedPage, 2);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(coreSnapshot.r[r], registerValue(0xA0 + r)) << r;
  }
  // The PC is ((0x1A & 0x3F) << 8) | 0x1B, that is 0x1A1B.
  EXPECT_EQ(coreSnapshot.pc, ((registerValue(0xAA) & 0x3F) << 8) | registerValue(0xAB));
}

TEST_F(FlushTest, BankedLayoutWithOneRamBankSkipsBankOne) {
  settings.bankedRam = true;
  settings.ramBankCount = 1;
  // No block is scripted at 0x180, so the test holds only if a single RAM bank skips that read.
  block(0x000);
  block(0x080);
  registers({0xA8, 0xA9, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xAB, 0xAA});
  connect();
  FlushCoreState();
  FlushUpperRam();
  expectScriptDone();
}

TEST_F(FlushTest, BankedUpperRamReadsBanksTwoAndUp) {
  settings.bankedRam = true;
  settings.ramBankCount = 4;
  block(0x280);
  block(0x380);
  connect();
  FlushUpperRam();
  expectScriptDone();
  // Bank 3 starts at 3 * 256 + 0x80 = 0x380, so its cell 0x10 is 0x390.
  EXPECT_EQ(ramImage[3][0x10], memoryAt(0x390));
}

TEST_F(FlushTest, BankedUpperRamNeverGoesPastTheImages) {
  settings.bankedRam = true;
  // banksKept cuts 33 down to 32, so only banks 2 to 31 are read.
  settings.ramBankCount = 33;  // as if the count had not been limited at start-up
  for (int b = 2; b < BANK_LIMIT; ++b) {
    block(b * 256 + 0x80);
  }
  connect();
  FlushUpperRam();
  expectScriptDone();
}

struct FlatCase {
  const char* name;
  long ramBanks;
  std::vector<int> blocks;
  int saveArea;  ///< 0: none
};

TEST_F(FlushTest, FlatLayoutCopiesTheSaveAreaOfItsBankCount) {
  const FlatCase cases[] = {
      {"one bank", 1, {0x000, 0x080}, 0xF0},
      {"two banks", 2, {0x000, 0x080, 0x180}, 0x1F0},
      {"no bank", 0, {0x000}, 0},
  };
  for (const FlatCase& c : cases) {
    for (int address : c.blocks) {
      block(address);
    }
    registers({0xA8, 0xA9, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xAB, 0xAA});
  }
  // All the cases are scripted before the connect, so they must run in the order their reads were
  // scripted.
  connect();
  settings.pcHighMask = 0x7F;  // the flat layout's PC is 13 bits whatever this says
  for (const FlatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(flatImage, 0, sizeof flatImage);
    coreSnapshot = CoreSnapshot{};
    settings.ramBankCount = c.ramBanks;
    FlushCoreState();
    const int s = c.saveArea;
    for (int r : {0, 1, 2, 3, 4, 5}) {
      EXPECT_EQ(coreSnapshot.r[r], registerValue(0xA0 + r));
    }
    EXPECT_EQ(coreSnapshot.psw, registerValue(0xA8));
    // PCH from the register replaces the save-area copy in the snapshot, while flatImage[0][0x0A]
    // keeps the save cell.
    EXPECT_EQ(coreSnapshot.pch, 0x2Bu);
    EXPECT_EQ(coreSnapshot.pc, ((registerValue(0xAA) & 0x1F) << 8) | registerValue(0xAB));
    // With no RAM bank nothing is copied: r[6] stays 0, cell 0x03 keeps its memory value, and
    // block 1 is never read.
    if (s == 0) {
      EXPECT_EQ(coreSnapshot.r[6], 0u);
      EXPECT_EQ(flatImage[0][0x03], memoryAt(0x03));
      EXPECT_EQ(flatImage[1][0], 0u);
      continue;
    }
    // With one bank the save area is 0xF0, so r[6] comes from 0xF2, cell 0x72 of block 1; with two
    // banks it is 0x1F2, in block 2.
    EXPECT_EQ(coreSnapshot.r[6], memoryAt(s + 2));
    EXPECT_EQ(coreSnapshot.r[7], memoryAt(s + 3));
    EXPECT_EQ(flatImage[0][0x03], memoryAt(s + 4));  // the save cell, not the register
    EXPECT_EQ(flatImage[0][0x0A], memoryAt(s + 5));
    EXPECT_EQ(flatImage[0][0x3A], memoryAt(s + 6));
    EXPECT_EQ(flatImage[0][0x3B], memoryAt(s + 7));
    EXPECT_EQ(flatImage[0][0x3C], memoryAt(s + 8));
    EXPECT_EQ(flatImage[1][0x7F], memoryAt(0xFF));
  }
  expectScriptDone();
}

TEST_F(FlushTest, FlatUpperRamReadsBlocksThreeAndFour) {
  block(0x280);
  block(0x380);
  block(0x280);
  // Four banks read 0x280 and 0x380, three read only 0x280, and two read nothing.
  connect();
  settings.ramBankCount = 4;
  FlushUpperRam();
  settings.ramBankCount = 3;
  FlushUpperRam();
  settings.ramBankCount = 2;
  FlushUpperRam();
  expectScriptDone();
  EXPECT_EQ(flatImage[4][0x01], memoryAt(0x381));
}

struct FailureCase {
  const char* name;
  bool banked;
  long ramBanks;
  std::vector<int> goodBlocks;
  int badBlock;
  void (*flush)();
  const char* message;
};

TEST_F(FlushTest, AFailedBlockReadIsFatalWithTheBlocksMessage) {
  // The RAM bank 2 text comes from "%0.2x80" with b = 2: "02" and then "80", giving 0x0280.
  const FailureCase cases[] = {
      {"SFR bank", true, 2, {0x000}, 0x100, FlushCoreState, "flush SFR(BANK 1) failed!\n"},
      {"RAM bank 0", true, 2, {}, 0x080, FlushCoreState, "flush RAM(0x80:128) failed!\n"},
      {"RAM bank 1", true, 2, {0x080}, 0x180, FlushCoreState, "flush RAM(0x180:128) failed!\n"},
      {"RAM bank 2", true, 3, {}, 0x280, FlushUpperRam, "flush RAM(0x0280:128) failed!\n"},
      {"flat block 0", false, 2, {}, 0x000, FlushCoreState, "flush ram(0x00-0x7F) failed!\n"},
      {"flat block 2", false, 2, {0x000, 0x080}, 0x180, FlushCoreState, "flush ram(0x180-0x1FF) failed!\n"},
      {"flat block 4", false, 4, {0x280}, 0x380, FlushUpperRam, "flush ram(0x380-0x3FF) failed!\n"},
  };
  for (const FailureCase& c : cases) {
    // The banked core flush reads SFR bank 0 first; in the SFR bank 1 case, 0x000 is already among
    // the good blocks.
    if (c.banked && c.flush == FlushCoreState && c.badBlock != 0x100) {
      block(0x000);  // the one SFR bank comes first
    }
    for (int address : c.goodBlocks) {
      block(address);
    }
    block(c.badBlock, 'N');
  }
  connect();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings.bankedRam = c.banked;
    settings.ramBankCount = c.ramBanks;
    // Two SFR banks only where bank 1 is the bad block; otherwise a single SFR read comes before
    // the RAM reads.
    settings.sfrBankCount = c.badBlock == 0x100 ? 2 : 1;
    // A fatal error shows as -1 from capture, with its text in errors.
    EXPECT_EQ(capture(c.flush), -1);
    EXPECT_EQ(errors, c.message);
  }
  expectScriptDone();
}

TEST(LimitBankCounts, KeepsTheCountsWithinTheImagesWithAWarning) {
  settings = ServerSettings{};
  settings.sfrBankCount = 40;
  settings.ramBankCount = 32;
  CaptureStderr();
  limitBankCounts();
  // A RAM count of 32 is at the limit, so only the SFR count is warned about.
  EXPECT_EQ(GetCapturedStderr(), "Warning: 40 SFR banks asked for; only the first 32 are shown.\n");
  EXPECT_EQ(settings.sfrBankCount, 32);
  EXPECT_EQ(settings.ramBankCount, 32);
  settings.ramBankCount = 1000;
  CaptureStderr();
  limitBankCounts();
  EXPECT_EQ(GetCapturedStderr(), "Warning: 1000 RAM banks asked for; only the first 32 are shown.\n");
  EXPECT_EQ(settings.ramBankCount, 32);
  // The defaults are restored so that later tests do not inherit these counts.
  settings = ServerSettings{};
}

}  // namespace
}  // namespace icdserver
