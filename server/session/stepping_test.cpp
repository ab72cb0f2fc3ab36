// flowCheck and the return walk on their own: the legal successors of each
// kind of instruction, and walks that need no ICD exchange.
#include "server/session/stepping.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/abandon.h"
#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/session/session_state.h"
#include "server/startup/server_settings.h"
#include "tests/support/ide_client.h"
#include "tests/support/open_link.h"
#include "tests/support/server_exit_trap.h"
#include "tests/support/wait_until.h"

namespace icdserver {
namespace {

class SteppingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_debug_tables();
    resetSessionState();
    settings = ServerSettings{};
    settings.programMemorySize = 0x2000;
    savedPage = 0;
  }
  void TearDown() override {
    reset_debug_tables();
    resetSessionState();
    settings = ServerSettings{};
  }
  // No ICD port is open: any exchange would be the fatal error of a missing link.
  testing::ScopedExitTrap exitTrap;
};

struct FlowCase {
  uint32_t word;  ///< at address 0x100
  int p;
  int expected;
};

TEST_F(SteppingTest, FlowCheckKnowsWhereEachInstructionMayLead) {
  code_word_table[0x2FF] = 0xD100;  // a CALL right before 0x300
  const FlowCase cases[] = {
      {0xD200, 0x200, 0},   // CALL 0x200: its target
      {0xD200, 0x1200, 0},  //   in any page
      {0xD200, 0x101, 1},   //   not the next word
      {0xDFF9, 0x101, 0},   // CALL into the reserved area (0x1FF8..): the next word too
      {0xDFF9, 0x1FF9, 0},
      {0xDFF9, 0x102, 1},
      {0xC050, 0x050, 0},   // JMP 0x050
      {0xC050, 0x101, 1},
      {0x0008, 0x300, 0},   // CRET: right behind a call
      {0x0008, 0x301, 1},
      {0xB312, 0x300, 0},   // RRET likewise
      {0xB312, 0x101, 1},
      {0x0009, 0x777, 0},   // IRET: anywhere
      {0x0920, 0x101, 0},   // a skip: the next word or the one after
      {0x0920, 0x102, 0},
      {0x0920, 0x100, 1},
      {0x0920, 0x103, 1},
      {0x0000, 0x555, 0},   // anything else: anywhere
  };
  for (const FlowCase& c : cases) {
    code_word_table[0x100] = c.word;
    EXPECT_EQ(flowCheck(0x100, c.p), c.expected) << std::hex << c.word << " to " << c.p;
  }
  // Addresses at the ends of int do not overflow.
  code_word_table[0x7FFFFFFF] = 0xDFF9;
  EXPECT_EQ(flowCheck(0x7FFFFFFF, 0), 1);
  code_word_table[INT32_MIN] = 0x0920;
  EXPECT_EQ(flowCheck(INT32_MIN, 0x7FFFFFFF), 1);
}

TEST_F(SteppingTest, WalksPlainWordsToTheReturnWithoutTheIcd) {
  settings.pcHighMask = 0x7F;  // 15-bit program counter: no wrap before the return
  for (int a = 0; a < 10000; ++a) {
    code_word_table[0x100 + a] = 0x0000;
  }
  code_word_table[0x100 + 10000] = 0xB000;  // RRET R0, #0
  int r = 0;
  EXPECT_EQ(walkToReturn(0x100, r), 0);
  EXPECT_EQ(r, 0x100 + 10000);
}

TEST_F(SteppingTest, WalkTakesSkipsAndCallsAndFollowsJumpsInTheSavedPage) {
  settings.pcHighMask = 0x3F;       // 16K words: page 2 exists
  code_word_table[0x100] = 0xD800;  // CALL 0x800: assumed to return
  code_word_table[0x101] = 0x0D20;  // INCJZ 0x20: assumed taken...
  code_word_table[0x102] = 0xC700;  // ...so this JMP is skipped
  code_word_table[0x103] = 0xC050;  // JMP 0x050 in page 2
  code_word_table[0x2050] = 0x0009; // IRET ends a walk too
  savedPage = 2;
  int r = 0;
  EXPECT_EQ(walkToReturn(0x100, r), 0);
  EXPECT_EQ(r, 0x2050);
}

TEST_F(SteppingTest, WalkStopsAtTheUserBreakpointButNotAtAddressZero) {
  code_word_table[0x105] = 0x0008;
  breakpointAddress = 0x103;
  int r = 0;
  EXPECT_EQ(walkToReturn(0x100, r), 1);
  EXPECT_EQ(r, 0x103);
  breakpointAddress = 0;  // none: the walk passes address 0
  code_word_table[0x1FFF] = 0x0000;
  EXPECT_EQ(walkToReturn(0x1FFE, r), 0);
  EXPECT_EQ(r, 0x105);  // wrapped round to 0 and on, as the program counter does
}

TEST_F(SteppingTest, WaitHaltedWithNoQueriesIsFatal) {
  ::testing::internal::CaptureStderr();
  try {
    waitHalted(0);
    ADD_FAILURE() << "returned";
  } catch (const testing::ProcessExit& exit) {
    EXPECT_EQ(exit.status, -1);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Debugger Buy,no responsion!\n");
}

struct EndlessWalkCase {
  const char* name;
  std::vector<std::pair<int, uint32_t>> words;
  int from;
  int comesBackTo;
};

TEST_F(SteppingTest, AWalkThatComesBackToAPlaceItPassedEndsWithoutTheIcd) {
  const EndlessWalkCase cases[] = {
      {"JMP $", {{0x100, 0xC100}}, 0x100, 0x100},
      {"a loop of plain words", {{0x100, 0x0000}, {0x101, 0x0000}, {0x102, 0xC100}}, 0x101, 0x101},
      {"a loop that calls and skips",
       {{0x100, 0xD400}, {0x101, 0x0920}, {0x102, 0x0000}, {0x103, 0xC100}},
       0x100,
       0x100},
      // The demo's main loop: over to page 1 and back, a return nowhere.
      {"a loop through two pages",
       {{0x100, 0x0000}, {0x101, 0xE010}, {0x102, 0xC200}, {0x1200, 0x0000}, {0x1201, 0xE000}, {0x1202, 0xC100}},
       0x100,
       0x100},
      // Right after a reset: no breakpoint (address 0 is none), and the reset
      // jump leads into the main loop.
      {"the reset jump into a main loop", {{0x000, 0xC120}, {0x120, 0x0000}, {0x121, 0xC120}}, 0x000, 0x120},
  };
  for (const EndlessWalkCase& c : cases) {
    reset_debug_tables();
    savedPage = 0;
    for (const auto& [address, word] : c.words) {
      code_word_table[address] = word;
    }
    int r = -1;
    EXPECT_EQ(walkToReturn(c.from, r), WALK_ENDLESS) << c.name;
    EXPECT_EQ(r, c.comesBackTo) << c.name;
  }
}

struct AbandonCase {
  const char* name;
  const char* chunk;  ///< what the IDE sends; null: the session ends instead
};

class WalkAbandonTest : public SteppingTest, public ::testing::WithParamInterface<AbandonCase> {
 protected:
  void SetUp() override {
    SteppingTest::SetUp();
    ASSERT_TRUE(testing::openLinkAsIde(request, event));
  }
  void TearDown() override {
    request.close();
    event.close();
    resetIdeLink();
    SteppingTest::TearDown();
  }
  testing::IdeClient request;
  testing::IdeClient event;
};

TEST_P(WalkAbandonTest, AWalkGivesWayToAQueuedHaltOrStopOrTheEndOfTheSession) {
  code_word_table[0x100] = 0x0000;
  code_word_table[0x101] = 0x0008;
  if (GetParam().chunk != nullptr) {
    ASSERT_TRUE(request.send("ram\n"));  // an older request in front of it
    ASSERT_TRUE(testing::waitUntil([] { return chunksReceived(REQUEST_CHANNEL) == 1; }));
    ASSERT_TRUE(request.send(GetParam().chunk));
    ASSERT_TRUE(testing::waitUntil([] { return chunksReceived(REQUEST_CHANNEL) == 2; }));
  } else {
    requestStop();
  }
  int r = 0;
  EXPECT_THROW(walkToReturn(0x100, r), CommandAbandoned);
}

INSTANTIATE_TEST_SUITE_P(Ends, WalkAbandonTest,
                         ::testing::Values(AbandonCase{"Halt", "halt\n"}, AbandonCase{"Stop", "stop\n"},
                                           AbandonCase{"SessionEnd", nullptr}),
                         [](const ::testing::TestParamInfo<AbandonCase>& info) { return info.param.name; });

}  // namespace
}  // namespace icdserver
