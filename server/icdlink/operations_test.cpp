// The ICD operations against a scripted ICD: request bytes, chunking, answer
// checks and their outcomes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "server/icdlink/abandon.h"
#include "server/icdlink/icd_operations.h"
#include "server/idelink/ide_link.h"
#include "tests/support/scripted_link.h"

namespace icdserver {
namespace {

using testing::Bytes;
using testing::recordedPauses;
using testing::ScriptedIcd;

// The status byte that opens every successful answer.
constexpr uint8_t U = 'U';

/// A data-memory chunk read: the request, 'U', then the data frame.
void readChunk(ScriptedIcd& icd, int address, const Bytes& values) {
  // Request 0x35 carries the address low byte first, then the count. Its first answer has code
  // 0xCA (0xFF - 0x35) and holds only 'U'.
  icd.exchange(0x35, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>(values.size())},
               0xCA, {U});
  Bytes data{U};
  data.insert(data.end(), values.begin(), values.end());
  // The data frame is code 0x3A: 'U' followed by one byte per value.
  icd.answer(0x3A, data);
}

/// A data-memory write: header, chunks of at most 64, completion.
void writeData(ScriptedIcd& icd, int address, const Bytes& values) {
  // The header 0x33 is answered 0xCC. Each chunk of at most 64 bytes goes as a 0x39 frame answered
  // 0xC6. A last 0xC6 answer comes after all chunks.
  icd.exchange(0x33, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                      static_cast<uint8_t>(values.size())},
               0xCC, {U});
  // With no values the loop is skipped, leaving only the header and the completion answer, as
  // IcdWriteData sends for count 0.
  for (size_t done = 0; done < values.size(); done += 64) {
    const size_t n = std::min<size_t>(64, values.size() - done);
    icd.exchange(0x39, Bytes(values.begin() + static_cast<long>(done), values.begin() + static_cast<long>(done + n)),
                 0xC6, {U});
  }
  icd.answer(0xC6, {U});
}

// Byte i is seed + 7i, truncated. Since 7 and 256 share no factor, any 256 consecutive bytes are
// distinct, so a misplaced chunk shows.
Bytes pattern(size_t count, int seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  }
  return bytes;
}

class OperationsTest : public testing::ScriptedLink {
 protected:

  /// The pauses other than the lead-byte pause of each request.
  static std::vector<int> longPauses() {
    // Drops every 10 ms lead-byte pause, leaving pauses such as the power pauses.
    std::vector<int> pauses;
    for (int ms : recordedPauses()) {
      if (ms != LEAD_BYTE_PAUSE_MS) {
        pauses.push_back(ms);
      }
    }
    return pauses;
  }

};

// 300 bytes from 0x100 go as 128 at 0x100, 128 at 0x180 and 44 at 0x200. Entry 300 keeps its
// sentinel, so nothing is written past count.
TEST_F(OperationsTest, ReadsDataMemoryInChunksOf128) {
  const Bytes values = pattern(300, 1);
  readChunk(icd, 0x100, Bytes(values.begin(), values.begin() + 128));
  readChunk(icd, 0x180, Bytes(values.begin() + 128, values.begin() + 256));
  readChunk(icd, 0x200, Bytes(values.begin() + 256, values.end()));
  icd.exchange(0x6C, {}, 0x93, {U});
  connect();
  std::vector<uint32_t> read(301, 0xDEADBEEF);
  EXPECT_EQ(IcdReadData(0x100, 300, read.data()), 0);
  EXPECT_EQ(IcdReadData(0x100, 0, read.data()), 0);  // sends nothing: the next request is the query
  EXPECT_EQ(IcdQueryHalted(), 0);
  expectScriptDone();
  for (size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(read[i], values[i]) << i;
  }
  EXPECT_EQ(read[300], 0xDEADBEEFu);
}

TEST_F(OperationsTest, ReadAddressesWrapAtSixteenBitsFromAnyStart) {
  // The wire's 16 bits of the address, chunk by chunk, also from the ends of
  // int (a command's field can hold any number).
  const Bytes values = pattern(129, 7);
  // INT_MAX's low 16 bits are 0xFFFF. After 128 values the address is 0x1007F, which goes on the
  // wire as 0x007F. INT_MIN's low 16 bits are 0x0000.
  readChunk(icd, 0xFFFF, Bytes(values.begin(), values.begin() + 128));
  readChunk(icd, 0x007F, Bytes(values.begin() + 128, values.end()));
  readChunk(icd, 0x0000, {values[0]});
  connect();
  std::vector<uint32_t> read(129, 0);
  EXPECT_EQ(IcdReadData(INT_MAX, 129, read.data()), 0);
  EXPECT_EQ(IcdReadData(INT_MIN, 1, read.data()), 0);
  expectScriptDone();
  // The INT_MIN read overwrote read[0] with the third chunk's single value.
  EXPECT_EQ(read[0], values[0]);
}

TEST_F(OperationsTest, ReadsEepromWordsInChunksOf64) {
  // 64 words: one request; 65: 64 then 1 at address + 64; the last chunk's
  // failure fails the read like any other.
  auto chunk = [&](int address, int n, uint8_t status) {
    // Word k goes low byte k first, then high byte 0x80 + k. Word 63 is therefore 0xBF3F, and the
    // first word of a one-word chunk is 0x8000.
    icd.exchange(0x36, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(n)},
                 0xC9, {U});
    Bytes data{status};
    for (int k = 0; k < n; ++k) {
      data.push_back(static_cast<uint8_t>(k));
      data.push_back(static_cast<uint8_t>(0x80 + k));
    }
    icd.answer(0x3C, data);
  };
  chunk(0x10, 64, U);
  chunk(0x1F0, 64, U);
  chunk(0x230, 1, U);
  chunk(0x10, 64, U);
  // 0x10 + 64 = 0x50. The second chunk's data frame carries 'N', so the read gives -1 after the
  // first 64 words were stored.
  chunk(0x50, 1, 'N');
  connect();
  std::vector<uint32_t> words(65, 0);
  EXPECT_EQ(IcdReadBlockEE(0x10, 64, words.data()), 0);
  EXPECT_EQ(words[63], 0xBF3Fu);
  EXPECT_EQ(IcdReadBlockEE(0x1F0, 65, words.data()), 0);
  EXPECT_EQ(words[1], 0x8101u);
  EXPECT_EQ(words[64], 0x8000u);
  EXPECT_EQ(IcdReadBlockEE(0x10, 65, words.data()), -1);
  expectScriptDone();
}

TEST_F(OperationsTest, WritesDataMemoryInChunksOf64) {
  const Bytes two = {0x12, 0x34};
  const Bytes many = pattern(130, 5);
  writeData(icd, 0x2A0, two);
  writeData(icd, 0x40, {});
  writeData(icd, 0x100, many);
  connect();
  // Only the low byte of each value is written.
  const uint32_t twoValues[] = {0x712, 0xFF34};
  EXPECT_EQ(IcdWriteData(0x2A0, 2, twoValues), 0);
  // With count 0 only the header and the completion answer are exchanged, so values is never read.
  EXPECT_EQ(IcdWriteData(0x40, 0, nullptr), 0);
  std::vector<uint32_t> manyValues(many.begin(), many.end());
  EXPECT_EQ(IcdWriteData(0x100, 130, manyValues.data()), 0);
  // A count the header cannot carry is refused before anything is sent.
  std::vector<uint32_t> tooMany(256, 0);
  // 256 is one more than the header's count byte can hold.
  EXPECT_EQ(IcdWriteData(0x100, 256, tooMany.data()), -1);
  EXPECT_EQ(IcdWriteData(0x100, -1, tooMany.data()), -1);
  expectScriptDone();
}

// The first write fails at the header's 'N', before any chunk. The second has its chunk accepted
// and fails on the completion answer.
TEST_F(OperationsTest, AWriteFailsOnAnyWrongAnswer) {
  icd.exchange(0x33, {0x7E, 0x00, 0x02}, 0xCC, {'N'});
  icd.exchange(0x33, {0x7E, 0x00, 0x02}, 0xCC, {U}).exchange(0x39, {1, 2}, 0xC6, {U}).answer(0xC6, {'N'});
  connect();
  const uint32_t values[] = {1, 2};
  EXPECT_EQ(IcdWriteData(0x7E, 2, values), -1);
  EXPECT_EQ(IcdWriteData(0x7E, 2, values), -1);
  expectScriptDone();
}

// With mask 0x1F, address 0x3456 gives break-cell bytes 0x34 & 0x1F = 0x14 and 0x56. Two 'N'
// status answers keep the wait going; the third, 'U', ends it.
TEST_F(OperationsTest, RunToWritesTheBreakCellRunsAndWaitsForTheHalt) {
  settings.pcHighMask = 0x1F;
  writeData(icd, 0x7E, {0x14, 0x56});
  icd.exchange(0x65, {}, 0x9A, {U});
  icd.exchange(0x6C, {}, 0x93, {'N'}).exchange(0x6C, {}, 0x93, {'N'}).exchange(0x6C, {}, 0x93, {U});
  connect();
  EXPECT_EQ(IcdRunTo(0x3456), 0);
  expectScriptDone();
}

// breakCell 0x16E goes on the wire as 0x6E, 0x01. Both writes are refused, so IcdRunTo reports on
// the console and returns -1 instead of failing fatally.
TEST_F(OperationsTest, RunToGivesUpWhenTheBreakCellCannotBeWrittenTwice) {
  icd.exchange(0x33, {0x6E, 0x01, 0x02}, 0xCC, {'N'}).exchange(0x33, {0x6E, 0x01, 0x02}, 0xCC, {'N'});
  connect();
  settings.breakCell = 0x16E;
  int result = 0;
  EXPECT_EQ(capture([&] { result = IcdRunTo(0x10); }), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(console, "Set Break Point Failed:0x0010\n");
  expectScriptDone();
}

TEST_F(OperationsTest, RunToEndsItsWaitWhenTheSessionEnds) {
  writeData(icd, 0x7E, {0x00, 0x20});
  icd.exchange(0x65, {}, 0x9A, {U}).exchange(0x6C, {}, 0x93, {'N'});
  connect();
  // With the session ending, the first IcdPollBreak after the 'N' status query throws out of the
  // wait.
  requestStop();
  EXPECT_THROW(IcdRunTo(0x20), CommandAbandoned);
  resetIdeLink();
  expectScriptDone();
}

TEST_F(OperationsTest, RunWritesTheBreakpointAddress) {
  // 0x7A & 0x7F = 0x7A, so the break cell gets 0x7A, 0x01. The second run, answered 'N', is fatal,
  // and errors holds its message.
  settings.pcHighMask = 0x7F;
  breakpointAddress = 0x7A01;
  writeData(icd, 0x7E, {0x7A, 0x01});
  icd.exchange(0x65, {}, 0x9A, {U});
  writeData(icd, 0x7E, {0x7A, 0x01});
  icd.exchange(0x65, {}, 0x9A, {'N'});
  connect();
  EXPECT_EQ(IcdRun(), 0);
  EXPECT_EQ(capture([] { IcdRun(); }), -1);
  EXPECT_EQ(errors, "Run Failed ,Please Check and try again.");
  expectScriptDone();
}

TEST_F(OperationsTest, ReadsTheProgramCounterAskingForPcathThreeTimes) {
  settings.pcHighMask = 0x1F;
  // 0xAA is READ_REGISTER_BASE + REGISTER_PCATH. Only the last answer counts: (0xE5 & 0x1F) << 8 =
  // 0x500, and 0x500 + 0x10 = 0x510.
  icd.exchange(0xAA, {}, 0x55, {U, 0x01}).exchange(0xAA, {}, 0x55, {U, 0x02}).exchange(0xAA, {}, 0x55, {U, 0xE5});
  icd.exchange(0xAB, {}, 0x54, {U, 0x10});
  connect();
  EXPECT_EQ(IcdGetPC(), 0x0510);
  expectScriptDone();
}

TEST_F(OperationsTest, ReadsTheTwelveRegistersInNumberOrder) {
  for (int i = 0; i < CORE_REGISTER_COUNT; ++i) {
    // The answer code of read code 0xA0 + i is 0xFF - (0xA0 + i) = 0x5F - i.
    icd.exchange(static_cast<uint8_t>(0xA0 + i), {}, static_cast<uint8_t>(0x5F - i), {U, static_cast<uint8_t>(i + 1)});
  }
  // Nothing of a register answer is checked: a short one still gives its second byte.
  icd.exchange(0xA8, {}, 0x00, {});
  connect();
  uint32_t values[CORE_REGISTER_COUNT] = {};
  EXPECT_EQ(IcdReadCoreRegs(values), 0);
  for (int i = 0; i < CORE_REGISTER_COUNT; ++i) {
    EXPECT_EQ(values[i], static_cast<uint32_t>(i + 1));
  }
  uint32_t value = 0x1234;
  EXPECT_EQ(IcdReadReg(0xA8, value), 0);
  // Only the range of what an empty answer gives is checked.
  EXPECT_LE(value, 0xFFu);
  expectScriptDone();
}

TEST_F(OperationsTest, WritesARegister) {
  // Register 9 goes as 0x89, and 0x1B as 0x8B. An answer with bytes after 'U' passes, since only a
  // length of at least 1 is required.
  icd.exchange(0xAC, {0x89, 0x42}, 0x53, {U}).exchange(0xAC, {0x8B, 0x00}, 0x53, {U, 0x00});
  icd.exchange(0xAC, {0x80, 0x01}, 0x53, {'N'});
  connect();
  EXPECT_EQ(IcdWriteReg(9, 0x42), 0);
  EXPECT_EQ(IcdWriteReg(0x1B, 0x00), 0);  // the number's low four bits
  EXPECT_EQ(IcdWriteReg(0, 0x01), -1);
  expectScriptDone();
}

TEST_F(OperationsTest, HaltReportsTheErrorBytesOfAFailedHalt) {
  // A right code with 'U' gives 0. A right code with other bytes gives -1, and they are printed in
  // hex as "0102". A wrong code (0x98) is fatal.
  icd.exchange(0x66, {}, 0x99, {U}).exchange(0x66, {}, 0x99, {0x01, 0x02}).exchange(0x66, {}, 0x98, {U});
  connect();
  EXPECT_EQ(IcdHalt(), 0);
  int result = 0;
  EXPECT_EQ(capture([&] { result = IcdHalt(); }), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errors, "Target Halt Failed,Error Code:0102\n");
  EXPECT_EQ(capture([] { IcdHalt(); }), -1);
  EXPECT_EQ(errors, "Target Halt Failed!\n");
  expectScriptDone();
}

TEST_F(OperationsTest, ResetHaltsClearsTheBreakCellAndResets) {
  settings.breakCell = 0x6E;
  // Three resets: one succeeds; one whose reset answer is 'N' gives -1 and prints 'N' as 0x4e; one
  // whose reset answer has two bytes is fatal.
  icd.exchange(0x66, {}, 0x99, {U});
  writeData(icd, 0x6E, {0x00, 0x00});
  icd.exchange(0x69, {}, 0x96, {U});
  icd.exchange(0x66, {}, 0x99, {U});
  writeData(icd, 0x6E, {0x00, 0x00});
  icd.exchange(0x69, {}, 0x96, {'N'});
  icd.exchange(0x66, {}, 0x99, {U});
  writeData(icd, 0x6E, {0x00, 0x00});
  icd.exchange(0x69, {}, 0x96, {U, 0x00});
  connect();
  EXPECT_EQ(IcdReset(), 0);
  int result = 0;
  EXPECT_EQ(capture([&] { result = IcdReset(); }), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errors, "Error Code:0x4e\n");
  EXPECT_EQ(capture([] { IcdReset(); }), -1);
  EXPECT_EQ(errors, "Target Reset Failed!\n");
  expectScriptDone();
}

TEST_F(OperationsTest, StepFailureIsFatal) {
  icd.exchange(0x63, {}, 0x9C, {U}).exchange(0x63, {}, 0x9C, {'N'});
  connect();
  EXPECT_EQ(IcdStep(), 0);
  EXPECT_EQ(capture([] { IcdStep(); }), -1);
  EXPECT_EQ(errors, "Step Wath Failed,Please Check and try again.");
  expectScriptDone();
}

TEST_F(OperationsTest, PowerVoltageAndItsMeasurement) {
  icd.exchange(0x39, {0xFF}, 0xC6, {U});
  // 2.5 V becomes 25 tenths, 0x19. The measurement byte 50 reads back as 5.0 V; an answer without
  // that byte gives -1.
  icd.exchange(0x3A, {0x19}, 0xC5, {U});
  icd.exchange(0x3A, {0x80}, 0xC5, {U, 50});
  icd.exchange(0x3A, {0x80}, 0xC5, {U});  // the value is missing
  icd.exchange(0x6C, {}, 0x93, {'N'});
  connect();
  EXPECT_EQ(IcdPowerUp(), 0);
  EXPECT_EQ(IcdSetVoltage(2.5), 0);
  EXPECT_EQ(longPauses(), (std::vector<int>{POWER_PAUSE_MS, POWER_PAUSE_MS}));
  double volts = 0;
  EXPECT_EQ(VddSampling(volts), 0);
  EXPECT_DOUBLE_EQ(volts, 5.0);
  EXPECT_EQ(VddSampling(volts), -1);
  // Voltages one byte of tenths cannot carry are refused, not wrapped: -5 V
  // would reach the ICD as 20.6 V. Nothing is sent for them.
  EXPECT_EQ(IcdSetVoltage(-5.0), -1);
  EXPECT_EQ(IcdSetVoltage(-0.09), -1);  // below 0 V, though its tenths truncate to 0
  EXPECT_EQ(IcdSetVoltage(25.6), -1);
  EXPECT_EQ(IcdSetVoltage(std::numeric_limits<double>::quiet_NaN()), -1);
  EXPECT_EQ(IcdSetVoltage(1e300), -1);
  // The script's next request is the status query, so none of the refused voltages sent anything.
  EXPECT_EQ(IcdQueryHalted(), -1);
  expectScriptDone();
}

TEST_F(OperationsTest, ReadDataByteGivesZeroWhenTheReadFails) {
  readChunk(icd, 0x25, {0xA5});
  // The second read is answered 'N', and IcdReadDataByte turns the failure into 0.
  icd.exchange(0x35, {0x26, 0x00, 0x01}, 0xCA, {'N'});
  connect();
  EXPECT_EQ(IcdReadDataByte(0x25), 0xA5u);
  EXPECT_EQ(IcdReadDataByte(0x26), 0u);
  expectScriptDone();
}

}  // namespace
}  // namespace icdserver
