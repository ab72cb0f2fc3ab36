// The start, voltage and stop commands through the real ICD link to a
// scripted ICD, with this test as the IDE over loopback.
#include "server/session/power_commands.h"

#include <gtest/gtest.h>


#include "server/idelink/ide_link.h"
#include "tests/support/ide_client.h"
#include "tests/support/open_link.h"
#include "tests/support/scripted_link.h"

namespace icdserver {
namespace {

using testing::IdeClient;
using testing::ScriptedIcd;

// The status byte the scripted ICD sends for success; 'N' is sent where a step must fail.
constexpr uint8_t U = 'U';

/// What IcdReset asks of the ICD: halt, a zeroed break cell, reset.
void resetExchanges(ScriptedIcd& icd, uint8_t resetStatus = U) {
  // Each answer opcode is the bitwise complement of the request's (0x66 to 0x99), as in every
  // exchange below.
  icd.exchange(0x66, {}, 0x99, {U});
  icd.exchange(0x33, {0x7E, 0x00, 0x02}, 0xCC, {U}).exchange(0x39, {0x00, 0x00}, 0xC6, {U}).answer(0xC6, {U});
  // Only the reset answer takes resetStatus, so a reset failure follows a successful halt and
  // break-cell write.
  icd.exchange(0x69, {}, 0x96, {resetStatus});
}

class PowerCommandsTest : public testing::ScriptedLink {
 protected:
  void SetUp() override {
    ScriptedLink::SetUp();
    // Both IDE channels open before each test; TearDown closes them and resets the link before the
    // scripted ICD is torn down.
    ASSERT_TRUE(testing::openLinkAsIde(request, event));
  }

  void TearDown() override {
    request.close();
    event.close();
    resetIdeLink();
    ScriptedLink::TearDown();
  }

  /// Runs the handler; the exit status of a fatal error, or 0.
  int run(int (*handler)(const std::string&), const std::string& arguments) {
    return capture([&] { handler(arguments); });
  }

  // Keeps only pauses of POWER_PAUSE_MS. Their count tells how many power steps ran: none at 0 V,
  // and two for power-up plus voltage.
  std::vector<int> powerPauses() const {
    std::vector<int> pauses;
    for (int ms : testing::recordedPauses()) {
      if (ms == POWER_PAUSE_MS) {
        pauses.push_back(ms);
      }
    }
    return pauses;
  }

  IdeClient request;
  IdeClient event;
};

// At 0 V the supply is left alone: no power-up, no voltage and no power pause, only the reset.
// Without a second field, fullRefreshPending stays 0.
TEST_F(PowerCommandsTest, StartAtZeroVoltsOnlyResets) {
  resetExchanges(icd);
  connect();
  EXPECT_EQ(run(startTarget, "$0\n"), 0);
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(fullRefreshPending, 0);
  EXPECT_EQ(powerPauses(), std::vector<int>{});
  expectScriptDone();
}

TEST_F(PowerCommandsTest, StartWithASecondFieldPowersUpAndAsksForFullRefreshes) {
  // 5 V is sent as 50 tenths after power-up; the second field sets fullRefreshPending.
  icd.exchange(0x39, {0xFF}, 0xC6, {U}).exchange(0x3A, {50}, 0xC5, {U});
  resetExchanges(icd);
  connect();
  EXPECT_EQ(run(startTarget, "$5$1\n"), 0);
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(fullRefreshPending, 1);
  EXPECT_EQ(powerPauses(), (std::vector<int>{POWER_PAUSE_MS, POWER_PAUSE_MS}));
  expectScriptDone();
}

TEST_F(PowerCommandsTest, MalformedArgumentsEndTheSessionBeforeTheIcdHearsAnything) {
  connect();
  // These cover non-numeric, trailing-text, empty and wrongly counted fields; setVoltage takes
  // exactly one field.
  for (const char* arguments : {"$5$x\n", "$5$1$2\n", "\n", "$3.3V\n", "$$\n"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(run(startTarget, arguments), -1);
    EXPECT_EQ(errors, "Debug Command Parse Failed!\n");
    EXPECT_EQ(event.readText(), "stoped$unexpected\n");
  }
  for (const char* arguments : {"\n", "$3$3\n", "$x\n"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(run(setVoltage, arguments), -1);
    EXPECT_EQ(errors, "Debug Command Parse Failed!\n");
    EXPECT_EQ(event.readText(), "stoped$unexpected\n");
  }
  EXPECT_EQ(icd.received(), testing::Bytes{});
}

TEST_F(PowerCommandsTest, AVoltageTheIcdCannotTakeIsRefusedBeforeTheIcdHearsAnything) {
  connect();
  // -0.09 is refused as negative, nan fails both comparisons, and 25.6 gives 256 tenths, one past
  // what the byte holds.
  for (const char* volts : {"-5", "-0.09", "nan", "inf", "-inf", "25.6", "1e300"}) {
    SCOPED_TRACE(volts);
    const std::string arguments = std::string("$") + volts + "\n";
    EXPECT_EQ(run(startTarget, arguments), -1);
    EXPECT_EQ(errors, "Start Debug,But Set Power Voltage Failed!\n");
    EXPECT_EQ(event.readText(), "stoped$unexpected\n");
    EXPECT_EQ(run(setVoltage, arguments), -1);
    EXPECT_EQ(errors, "Power Voltage adjust Failed!\n");
    EXPECT_EQ(event.readText(), "stoped$unexpected\n");
  }
  EXPECT_EQ(icd.received(), testing::Bytes{});
}

TEST_F(PowerCommandsTest, TheVoltageRangeEndsAt25Point5Volts) {
  icd.exchange(0x39, {0xFF}, 0xC6, {U}).exchange(0x3A, {255}, 0xC5, {U});
  resetExchanges(icd);
  // 25.5 V goes as 255. setVoltage, unlike start, does send 0 V, as the byte 0.
  icd.exchange(0x3A, {0}, 0xC5, {U});
  connect();
  EXPECT_EQ(run(startTarget, "$25.5\n"), 0);
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(run(setVoltage, "$0\n"), 0);
  EXPECT_EQ(request.readText(), "ok\n");
  expectScriptDone();
}

struct StartFailure {
  const char* name;
  void (*script)(ScriptedIcd&);
  const char* errors;
};

TEST_F(PowerCommandsTest, AFailingStepOfStartIsFatal) {
  const StartFailure cases[] = {
      {"power up", [](ScriptedIcd& icd) { icd.exchange(0x39, {0xFF}, 0xC6, {'N'}); },
       "Start Debug,But Power Up Failed!\n"},
      {"voltage",
       [](ScriptedIcd& icd) { icd.exchange(0x39, {0xFF}, 0xC6, {U}).exchange(0x3A, {50}, 0xC5, {'N'}); },
       "Start Debug,But Set Power Voltage Failed!\n"},
      {"reset",
       [](ScriptedIcd& icd) {
         icd.exchange(0x39, {0xFF}, 0xC6, {U}).exchange(0x3A, {50}, 0xC5, {U});
         resetExchanges(icd, 'N');
       },
       "Error Code:0x4e\nStart Debug,But Reset Failed!\n"},
  };
  // All failing scripts are queued up front, and each run uses its own exchanges in order. The
  // reset case's text opens with the status 'N' shown as 0x4e.
  for (const StartFailure& c : cases) {
    c.script(icd);
  }
  connect();
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(startTarget, "$5\n"), -1);
    EXPECT_EQ(errors, c.errors);
  }
  expectScriptDone();
}

TEST_F(PowerCommandsTest, VoltageSendsTenthsOfAVolt) {
  // 3.3 V goes as 33 tenths; 5 V goes as 50, which the ICD refuses with 'N'.
  icd.exchange(0x3A, {33}, 0xC5, {U}).exchange(0x3A, {50}, 0xC5, {'N'});
  connect();
  EXPECT_EQ(run(setVoltage, "$3.3\n"), 0);
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(run(setVoltage, "$5\n"), -1);
  EXPECT_EQ(errors, "Power Voltage adjust Failed!\n");
  // A voltage the ICD's byte cannot carry is refused, not wrapped.
  EXPECT_EQ(run(setVoltage, "$-5\n"), -1);
  EXPECT_EQ(errors, "Power Voltage adjust Failed!\n");
  expectScriptDone();
}

TEST_F(PowerCommandsTest, StopRepliesAnnouncesAndEndsTheSessionLeavingTheTargetAlone) {
  connect();
  // Any argument text is accepted. The ICD hears nothing, and stopRequested is set.
  EXPECT_EQ(run(stopSession, "$whatever\n"), 0);
  EXPECT_EQ(request.readText(), "ok\n");
  EXPECT_EQ(event.readText(), "stoped$client\n");
  EXPECT_EQ(console, "Debug terminated.\n");
  EXPECT_NE(stopRequested, 0);
  EXPECT_EQ(icd.received(), testing::Bytes{});
}

}  // namespace
}  // namespace icdserver
