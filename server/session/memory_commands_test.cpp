// The memory, register and variable commands through the real ICD link to a
// scripted ICD on a pseudo-terminal, with this test as the IDE: each case
// spells out every exchange with the ICD and every reply.
#include "server/session/memory_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "server/icdlink/target_state.h"
#include "server/session/session_test_support.h"

namespace icdserver {
namespace {

using testing::Bytes;
using testing::IcdScript;
using testing::wordOf;

/// The "RAM$" listing of the data addresses in [first, last], each cell
/// showing value(address).
std::string ramItems(int first, int last, uint32_t (*value)(int)) {
  // Walks the inclusive range first..last, so 0x0 to 0x7F yields 128 items, in the same
  // "0x%x|0x%x$" form the listing handlers append.
  std::string items;
  for (int a = first; a <= last; ++a) {
    char item[32];
    std::snprintf(item, sizeof item, "0x%x|0x%x$", static_cast<unsigned>(a), value(a));
    items += item;
  }
  return items;
}

/// What the cache holds in these tests: a pattern that tells cells apart.
uint32_t cellPattern(int address) { return static_cast<uint32_t>((address * 7 + 1) & 0xFF); }

// Fills every banked and flat cache cell with cellPattern of the data address that cell stands
// for, so a listing that shows the wrong cell at an address fails to match; for example, RAM cell
// 0 of bank 0 stands for 0x80 and holds (0x80*7+1)&0xFF = 0x81.
void fillCache() {
  for (int b = 0; b < BANK_LIMIT; ++b) {
    for (int i = 0; i < BANK_CELLS; ++i) {
      sfrImage[b][i] = cellPattern(b * 256 + i);
      ramImage[b][i] = cellPattern(b * 256 + 0x80 + i);
    }
  }
  // These starts repeat the handlers' FLAT_BLOCK_START, which this file cannot reach; the two must
  // agree or every flat expectation shifts.
  const int starts[FLAT_BLOCKS] = {0x000, 0x080, 0x180, 0x280, 0x380};
  for (int block = 0; block < FLAT_BLOCKS; ++block) {
    for (int i = 0; i < BANK_CELLS; ++i) {
      flatImage[block][i] = cellPattern(starts[block] + i);
    }
  }
}

// Produces bytes seed, seed+3, seed+6 and so on, wrapped to a byte: in bytesOf(300, 5), item 100
// is 305, stored as 49.
Bytes bytesOf(int count, int seed) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    bytes.push_back(static_cast<uint8_t>(seed + i * 3));
  }
  return bytes;
}

// Builds the range read's items for bytes read from address onward; each byte prints in
// hexadecimal without leading zeros.
std::string readItems(int address, const Bytes& bytes) {
  std::string items;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char item[32];
    std::snprintf(item, sizeof item, "0x%x|0x%x$", static_cast<unsigned>(address + static_cast<int>(i)),
                  static_cast<unsigned>(bytes[i]));
    items += item;
  }
  return items;
}

// Describes one parameterised case. arrange sets globals, script queues the ICD's exchanges,
// chunks are sent as IDE commands in order, replies are the expected request-channel texts and
// verify checks state afterwards. A status of -1 with errors describes a fatal end.
struct MemoryCase {
  const char* name;
  std::function<void()> arrange;
  std::function<void(IcdScript&)> script;
  std::vector<std::string> chunks;
  std::vector<std::string> replies;
  std::function<void()> verify;
  int status = 0;
  std::string errors = "";
};

// Lets googletest name a case by its name rather than by its raw bytes.
void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

void nothing() {}
void noExchange(IcdScript&) {}

// Builds a command line: the index's word followed by the fields, each led by '$', then a newline.
std::string command(int index, const std::string& fields) { return wordOf(index) + fields + "\n"; }

const std::string RAM = "ram\n";  // the word "ram" has the listing's sum

// The first case shows the settings as the fixture leaves them: the flat layout with two RAM banks
// lists blocks 0x000, 0x080 and 0x180, which is 3 × 128 = 384 cells.
const std::vector<MemoryCase> CASES = {
    {"FlatListingWithTwoBanksHolds384Cells", [] { fillCache(); }, noExchange,
     {RAM},
     {"RAM$" + ramItems(0x0, 0x7F, cellPattern) + ramItems(0x80, 0xFF, cellPattern) +
      ramItems(0x180, 0x1FF, cellPattern) + "\n"},
     nothing},

    {"BankedListingShowsBankZeroWholeThenBankOneRam",
     [] {
       fillCache();
       // Banked with one SFR bank and two RAM banks, the listing's loop runs for b = 0 and 1. That
       // gives SFR 0x000 to 0x07F and RAM 0x080 to 0x0FF for bank 0, then only RAM 0x180 to 0x1FF
       // for bank 1.
       settings.bankedRam = true;
       settings.sfrBankCount = 1;
     },
     noExchange,
     {RAM},
     {"RAM$" + ramItems(0x0, 0xFF, cellPattern) + ramItems(0x180, 0x1FF, cellPattern) + "\n"},
     nothing},

    {"BankedListingWithMoreSfrBanksThanRamBanks",
     [] {
       fillCache();
       settings.bankedRam = true;
       // With more SFR banks than RAM banks, the loop still reaches bank 1, which shows only its
       // SFR half, 0x100 to 0x17F.
       settings.sfrBankCount = 2;
       settings.ramBankCount = 1;
     },
     noExchange,
     {RAM},
     {"RAM$" + ramItems(0x0, 0xFF, cellPattern) + ramItems(0x100, 0x17F, cellPattern) + "\n"},
     nothing},

    {"ListingInRefreshModeZeroRefreshesTheUpperBanks",
     [] {
       fillCache();
       settings.bankedRam = true;
       // With three banks in refresh mode 0, the script holds one read of 128 bytes at 0x280. Only
       // bank 2's RAM is fetched before the listing; banks 0 and 1 come from the cache.
       settings.ramBankCount = 3;
     },
     [](IcdScript& s) { s.readData(0x280, Bytes(128, 0xAB)); },
     {RAM},
     {"RAM$" + ramItems(0x0, 0xFF, cellPattern) + ramItems(0x180, 0x1FF, cellPattern) +
      ramItems(0x280, 0x2FF, [](int) -> uint32_t { return 0xAB; }) + "\n"},
     nothing},

    {"ListingInRefreshModeTwoReadsOnlyTheCache",
     [] {
       fillCache();
       // Four RAM banks make 1 + 4 = 5 flat blocks. The listing sent by the mode-2 word has no ICD
       // exchange, and verify checks that refreshMode reads 0 afterwards.
       settings.ramBankCount = 4;
     },
     noExchange,
     {wordOf(CMD_RAM_LISTING_MODE2) + "\n"},
     {"RAM$" + ramItems(0x0, 0xFF, cellPattern) + ramItems(0x180, 0x1FF, cellPattern) +
      ramItems(0x280, 0x2FF, cellPattern) + ramItems(0x380, 0x3FF, cellPattern) + "\n"},
     [] { EXPECT_EQ(refreshMode, 0); }},

    {"ListingWithAFullRefreshPendingFlushesEverything",
     [] {
       settings.ramBankCount = 1;
       // A pending full refresh makes the listing flush core state as well as upper RAM; the one
       // RAM bank gives blocks 0x00 and 0x80.
       fullRefreshPending = 1;
     },
     [](IcdScript& s) {
       // Block 0 reads as 1 and block 1 as 2. The expected listing has cells 0x03, 0x0A and 0x3A
       // to 0x3C of block 0 showing 2, the value of their save cells in block 1.
       s.readData(0x00, Bytes(128, 1)).readData(0x80, Bytes(128, 2));
       // Each register code is read once, in this order, and answers 0.
       for (int code : {0xA8, 0xA9, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xAB, 0xAA}) {
         s.reg(code, 0);
       }
     },
     {RAM},
     {"RAM$" + ramItems(0x0, 0x7F, [](int a) -> uint32_t { return a == 0x03 || a == 0x0A || (a >= 0x3A && a <= 0x3C) ? 2 : 1; }) +
      ramItems(0x80, 0xFF, [](int) -> uint32_t { return 2; }) + "\n"},
     nothing},

    {"RangeReadOfNothingAsksNothing", nothing, noExchange,
     {command(CMD_READ_DATA_RANGE, "$32$0"), command(CMD_READ_DATA_RANGE, "$32$-5")},
     {"RAM$\n", "RAM$\n"},
     nothing},

    {"RangeReadInChunksOf128",
     nothing,
     [](IcdScript& s) { s.readData(0x100, bytesOf(300, 5)).readData(0x20, {0x01, 0xFF, 0x00}); },
     {command(CMD_READ_DATA_RANGE, "$256$300"), command(CMD_READ_DATA_RANGE, "$32$3")},
     {"RAM$" + readItems(0x100, bytesOf(300, 5)) + "\n", "RAM$0x20|0x1$0x21|0xff$0x22|0x0$\n"},
     nothing},

    {"RangeReadFieldsReadByTheirLeadingDigits", nothing, [](IcdScript& s) { s.readData(0, {7, 8}); },
     {command(CMD_READ_DATA_RANGE, "$0x20$2abc")},
     {"RAM$0x0|0x7$0x1|0x8$\n"},
     nothing},

    {"AnAbsurdRangeCountReadsTheWholeAddressSpace", nothing,
     [](IcdScript& s) { s.readData(0, Bytes(READ_COUNT_LIMIT, 0)); },
     {command(CMD_READ_DATA_RANGE, "$0$99999999999")},
     {"RAM$" + readItems(0, Bytes(READ_COUNT_LIMIT, 0)) + "\n"},
     nothing},

    {"EepromWideAndNarrow", nothing,
     [](IcdScript& s) {
       s.readEeprom(16, {0x1234, 0xABCD, 0x0005});
       // Wide items pad the address to three digits and the word to four, so 16 shows as 010.
       // Narrow items pad the word only to two digits, so 0x1234 still shows whole and 5 shows as
       // 05, while address 0x1000 keeps its four digits.
       s.readEeprom(0x1000, {0x1234, 0x0005});
     },
     {command(CMD_READ_EEPROM, "$16$3"), command(CMD_READ_DATA_EEPROM, "$4096$2")},
     {"EEPROM$010|1234$011|ABCD$012|0005$\n", "DEE$1000|1234$1001|05$\n"},
     nothing},

    {"EepromReadInChunksOf64", nothing,
     [](IcdScript& s) { s.readEeprom(0, std::vector<uint16_t>(65, 0x0102)); },
     {command(CMD_READ_DATA_EEPROM, "$0$65")},
     {[] {
       std::string text = "DEE$";
       for (int a = 0; a < 65; ++a) {
         char item[16];
         // In the narrow form, 0x0102 shows as 102: the precision sets at least two digits and
         // never cuts.
         std::snprintf(item, sizeof item, "%03X|102$", static_cast<unsigned>(a));
         text += item;
       }
       return text + "\n";
     }()},
     nothing},

    {"EepromReadOfNothingAsksNothing", nothing, noExchange,
     {command(CMD_READ_EEPROM, "$5$0"), command(CMD_READ_DATA_EEPROM, "$5$-70000")},
     {"EEPROM$\n", "DEE$\n"},
     nothing},

    {"ProgramCounterReadsPcathThenPcatl", nothing, [](IcdScript& s) { s.reg(0xAA, 0xE5).reg(0xAB, 0x10); },
     {command(CMD_PROGRAM_COUNTER, "")},
     {"regs$PC|0510\n"},
     nothing},

    {"CoreRegistersReadsAllTwelve", [] { settings.pcHighMask = 0x3F; },
     [](IcdScript& s) {
       for (int code = 0xA0; code <= 0xA9; ++code) {
         s.reg(code, static_cast<uint8_t>(code - 0x9F));
       }
       // PC takes 0xAA as its high byte masked by pcHighMask (0xE5 & 0x3F = 0x25), then 0xAB as
       // the low byte, giving 2510. PCH, from 0xA9, is shown as read: 0a.
       s.reg(0xAA, 0xE5).reg(0xAB, 0x10);
     },
     {command(CMD_CORE_REGISTERS, "")},
     {"regs$PC|2510$R0|01$R1|02$R2|03$R3|04$R4|05$R5|06$R6|07$R7|08$PSW|09$PCH|0a\n"},
     nothing},

    {"WritingAFlatRegisterGoesToItsSaveCellAndShowsTheValueUncut", nothing,
     [](IcdScript& s) { s.writeData(0x1F4, {0x2C}); },
     {command(CMD_WRITE_DATA_BYTE, "$3$300"), wordOf(CMD_RAM_LISTING_MODE2) + "\n"},
     {"ok\n", "RAM$" + ramItems(0x0, 0x7F, [](int a) -> uint32_t { return a == 3 ? 300 : 0; }) +
                  ramItems(0x80, 0xFF, [](int) -> uint32_t { return 0; }) +
                  ramItems(0x180, 0x1FF, [](int a) -> uint32_t { return a == 0x1F4 ? 300 : 0; }) + "\n"},
     [] {
       // 300 reaches the target cut to a byte, 0x2C, at save cell 0x1F4. The cache keeps 300 both
       // at register 3 and at the save cell, block 2 offset 0x74 (0x180 + 0x74 = 0x1F4).
       EXPECT_EQ(flatImage[0][0x03], 300u);
       EXPECT_EQ(flatImage[2][0x74], 300u);
     }},

    {"WritingAFlatRegisterWithOneRamBankUsesThatSaveArea", [] { settings.ramBankCount = 1; },
     [](IcdScript& s) { s.writeData(0xF8, {0x05}); },
     {command(CMD_WRITE_DATA_BYTE, "$60$5")},
     {"ok\n"},
     [] {
       // With one RAM bank, the save cell of register 0x3C is 0xF8, block 1 offset 0x78, and both
       // cache cells take 5.
       EXPECT_EQ(flatImage[1][0x78], 5u);
       EXPECT_EQ(flatImage[0][0x3C], 5u);
     }},

    {"WritingABankedRegisterGoesToItsSaveCell", [] { settings.bankedRam = true; },
     [](IcdScript& s) { s.writeData(0xF5, {0xFF}).writeData(0x123, {0x01}); },
     {command(CMD_WRITE_DATA_BYTE, "$23$-1"), command(CMD_WRITE_DATA_BYTE, "$291$1")},
     {"ok\n", "ok\n"},
     [] {
       // In the banked layout, -1 is written as 0xFF to 0xF5, while the cache stores 0xFFFFFFFF in
       // bank 0's RAM cell 0x75 and SFR cell 0x17.
       EXPECT_EQ(ramImage[0][0x75], 0xFFFFFFFFu);
       EXPECT_EQ(sfrImage[0][0x17], 0xFFFFFFFFu);
       // 0x123 has no save cell. cacheCellOf gives bank 1, cell 0x23, which is below 0x80, so the
       // value lands in sfrImage[1].
       EXPECT_EQ(sfrImage[1][0x23], 1u);
     }},

    {"WritingAnUncachedAddressOnlyWritesTheTarget", nothing,
     [](IcdScript& s) { s.writeData(0x230, {0x09}).writeData(0xFFFF, {0x09}); },
     {command(CMD_WRITE_DATA_BYTE, "$560$9"), command(CMD_WRITE_DATA_BYTE, "$-1$9")},
     {"ok\n", "ok\n"},
     nothing},

    {"WritingACoreRegisterKeepsTheValueInTheCache", nothing,
     [](IcdScript& s) { s.writeReg(3, 0x2C).writeReg(7, 0x01, IcdScript::BAD); },
     {command(CMD_WRITE_CORE_REGISTER, "$3$300"), command(CMD_WRITE_CORE_REGISTER, "$7$1")},
     {"ok\n", "ng\n"},
     [] {
       // The cache keeps 300 whole while the ICD got 0x2C. r[7] takes 1 even though the ICD
       // refused the write and the reply was ng.
       EXPECT_EQ(coreSnapshot.r[3], 300u);
       EXPECT_EQ(coreSnapshot.r[7], 1u);
     }},

    {"ARegisterNumberOutsideR0ToR7IsRefused", nothing, noExchange,
     {command(CMD_WRITE_CORE_REGISTER, "$8$1"), command(CMD_WRITE_CORE_REGISTER, "$-1$1"),
      command(CMD_WRITE_CORE_REGISTER, "$99999999999$1")},
     {"ng\n", "ng\n", "ng\n"},
     [] {
       // A refused number, whether too large or negative, leaves every cached register at 0.
       for (uint32_t r : coreSnapshot.r) {
         EXPECT_EQ(r, 0u);
       }
     }},

    {"WatchReadsTheVariablesByte",
     [] { add_variable(make_variable_record("counter", nullptr, 0x20)); },
     [](IcdScript& s) { s.readData(0x20, {7}); },
     {command(CMD_WATCH_VARIABLE, "$counter"), command(CMD_WATCH_VARIABLE, "$nosuch")},
     {"G${counter| |0x20|7}\n", "novariable\n"},
     nothing},

    {"BeforeTheFirstStopThereIsNoPositionButVariablesAreKnown",
     [] { add_variable(make_variable_record("flag", "C:\\proj\\defs", 0x31)); },
     [](IcdScript& s) { s.readData(0x31, {0xFE}); },
     {command(CMD_CURRENT_POSITION, ""), command(CMD_CURRENT_FILE, ""), command(CMD_WATCH_VARIABLE, "$flag")},
     {"$l_0$\n", "$\n", "G${flag| |0x31|254}\n"},
     nothing},

    {"PositionAndFileOfTheLastStop", [] { currentLine = make_line_record("main.c", 12); }, noExchange,
     {command(CMD_CURRENT_POSITION, ""), command(CMD_CURRENT_FILE, "")},
     {"main.c$l_12$\n", "main.c$\n"},
     nothing},

    {"NoOperation", nothing, noExchange, {command(CMD_NO_OPERATION, "")}, {"ok\n"}, nothing},

    // Fatal errors.
    {"AFailedRangeReadIsFatal", nothing, [](IcdScript& s) { s.readData(0x20, {0, 0, 0}, IcdScript::BAD); },
     {command(CMD_READ_DATA_RANGE, "$32$3")},
     {},
     nothing,
     -1,
     "read chip(0x20-0x22) failed!"},

    {"AFailedEepromReadIsFatal", nothing, [](IcdScript& s) { s.readEeprom(0, {1}, IcdScript::BAD); },
     {command(CMD_READ_EEPROM, "$0$1")},
     {},
     nothing,
     -1,
     "Get BLOCKEE Failed!\n"},

    {"AFailedByteWriteIsFatal", nothing, [](IcdScript& s) { s.writeData(0x20, {1}, IcdScript::BAD); },
     {command(CMD_WRITE_DATA_BYTE, "$32$1")},
     {},
     nothing,
     -1,
     "Write Target Ram Failed!\n"},

    {"AFailedFlushOfTheListingIsFatal",
     [] {
       settings.bankedRam = true;
       // With three banks in refresh mode 0, the listing flushes bank 2 at 0x280; the ICD's
       // refusal there ends it with a fatal error and no reply.
       settings.ramBankCount = 3;
     },
     [](IcdScript& s) { s.readData(0x280, Bytes(128, 0), IcdScript::BAD); },
     {RAM},
     {},
     nothing,
     -1,
     "flush RAM(0x0280:128) failed!\n"},
};

// Runs each entry of CASES on a fresh SessionTest fixture with its scripted ICD and IDE channels.
class MemoryCommandsTest : public testing::SessionTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryCommandsTest, ExchangesAndReplies) {
  const MemoryCase& c = GetParam();
  fullRefreshPending = 0;  // listings refresh by the refresh mode
  // arrange runs before the script is queued and before connect, so settings, cache and tables are
  // in place when the first command arrives.
  c.arrange();
  IcdScript script(icd);
  c.script(script);
  connect();
  // capture runs the commands and returns the exit status of a fatal error, or 0.
  const int status = capture([&] {
    for (const std::string& chunk : c.chunks) {
      command(chunk);
    }
  });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(testing::textsOf(request), c.replies);
  // A fatal error announces stoped$unexpected on the event channel; a case that ends cleanly
  // leaves that channel silent.
  EXPECT_EQ(testing::textsOf(event), c.status == 0 ? std::vector<std::string>{} : std::vector<std::string>{"stoped$unexpected\n"});
  c.verify();
  // Every queued exchange must have been used, so a handler that asks the ICD less than the script
  // holds fails here.
  expectScriptDone();
}

// Each instance is named by its case's name, which therefore must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryCommandsTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

struct FieldCountCase {
  int index;
  const char* fields;
};

using MemoryFieldsTest = testing::SessionTest;

// A command with too few or too many fields ends in a parse failure before any ICD exchange. No
// request-channel reply is sent for any of them.
TEST_F(MemoryFieldsTest, AWrongFieldCountIsFatalBeforeTheIcdHearsAnything) {
  const FieldCountCase cases[] = {
      {CMD_READ_DATA_RANGE, "$32"},         {CMD_READ_DATA_RANGE, "$32$1$2"}, {CMD_READ_EEPROM, "$1"},
      {CMD_READ_DATA_EEPROM, ""},           {CMD_WRITE_DATA_BYTE, "$3"},      {CMD_WRITE_DATA_BYTE, "$3$1$1"},
      {CMD_WATCH_VARIABLE, ""},             {CMD_WATCH_VARIABLE, "$a$b"},     {CMD_WRITE_CORE_REGISTER, "$1"},
      {CMD_WRITE_CORE_REGISTER, "$$$\r\n"},
  };
  connect();
  for (const FieldCountCase& c : cases) {
    SCOPED_TRACE(wordOf(c.index) + c.fields);
    // Each failure must yield status -1 and the parse error text. The event message is read per
    // case, so the next case starts on an empty channel.
    EXPECT_EQ(capture([&] { command(wordOf(c.index) + c.fields + "\n"); }), -1);
    EXPECT_EQ(errors, "Debug Command Parse Failed!\n");
    EXPECT_EQ(event.readText(), "stoped$unexpected\n");
  }
  EXPECT_TRUE(testing::textsOf(request).empty());
  EXPECT_EQ(icd.received(), Bytes{});
}

}  // namespace
}  // namespace icdserver
