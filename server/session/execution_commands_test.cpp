// The execution commands and the stop report through the real ICD link to a
// scripted ICD on a pseudo-terminal, with this test as the IDE: each case
// spells out every exchange with the ICD, every reply and event, and the
// console text.
#include "server/session/execution_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "server/icdlink/target_state.h"
#include "server/session/session_test_support.h"

namespace icdserver {
namespace {

using testing::IcdScript;
using testing::ProgramWord;
using testing::wordOf;

// Words tagged with this file are library code: the halt cases expect the server to walk out of
// them into main.c, or to stop in them when no return lies ahead.
constexpr const char* LIB = "lib.c";  // not in the project: library code

// The debugged program. Lines of main.c are user code, lines of lib.c library code.
const std::vector<ProgramWord> PROGRAM = {
    {0x100, 0x0000, "main.c", 10},  // NOP
    {0x101, 0xD200, "main.c", 11},  // CALL 0x200
    {0x102, 0xE010, "main.c", 12},  // MOVP #0x10
    {0x103, 0xD400, "main.c", 13},  // CALL 0x400 (into the library)
    {0x104, 0x0000, "main.c", 14},  // NOP
    {0x105, 0x0000, "main.c", 15},  // NOP
    {0x200, 0x0000, "main.c", 20},  // NOP
    {0x201, 0x0000, "main.c", 21},  // NOP
    {0x202, 0x0008, "main.c", 22},  // CRET
    {0x20F, 0x0000, "main.c", 30},  // NOP
    {0x210, 0x0920, "main.c", 31},  // DECJZ 0x20 (a skip)
    {0x211, 0x0008, "main.c", 32},  // CRET
    {0x212, 0x5102, "main.c", 33},  // MOV 0x2, R0 (writes the program counter's low byte)
    {0x230, 0x0008, "main.c", 40},  // CRET
    {0x240, 0xE010, "main.c", 50},  // MOVP #0x10
    {0x241, 0xC300, "main.c", 51},  // JMP 0x300
    {0x1300, 0x0008, "main.c", 60}, // CRET (page 1)
    {0x250, 0x0000, "main.c", 70},  // NOP
    {0x251, 0xC250, "main.c", 71},  // JMP 0x250: a loop without a return
    {0x400, 0x0000, LIB, 1},        // NOP
    {0x401, 0xD410, LIB, 2},        // CALL 0x410
    {0x402, 0x0008, LIB, 3},        // CRET
    {0x410, 0x0000, LIB, 10},       // NOP
    {0x411, 0x0008, LIB, 11},       // CRET
    {0x420, 0x0000, LIB, 20},       // NOP
    {0x421, 0xC420, LIB, 21},       // JMP 0x420: library code that spins
};

/// Has the IDE send a request; true once the server has queued it.
using IdeSend = std::function<bool(const std::string&)>;

// A step with loop true runs pass(chunk), a full main-loop pass; otherwise command(chunk) handles
// the request alone, so no stop report follows it.
struct Step {
  bool loop;          ///< a pass of the main loop (with its status query) or the command alone
  std::string chunk;  ///< what the IDE sends first; empty for none
};

// An empty chunk gives a pass with no request; this is how the cases let the stop report answer a
// resuming command, as in {pass("stepover\n"), pass()}.
Step pass(std::string chunk = "") { return {true, std::move(chunk)}; }
Step alone(std::string chunk) { return {false, std::move(chunk)}; }

// Replies and events are the texts expected on the request and event channels, and console is the
// standard output. Status is what capture returns, -1 for a fatal error whose text is errors.
// stopReason is the value left behind.
struct ExecutionCase {
  const char* name;
  std::function<void()> arrange;
  std::function<void(IcdScript&, const IdeSend&)> script;
  std::vector<Step> steps;
  std::vector<std::string> replies;
  std::vector<std::string> events;
  std::string console;
  int stopReason = 0;
  int status = 0;
  std::string errors = "";
};

// gtest prints a parameter through this overload, so a failure names the case instead of dumping
// its bytes.
void PrintTo(const ExecutionCase& c, std::ostream* out) { *out << c.name; }

void nothing() {}

/// The main loop's query of a pass that finds the target halted, then a stop
/// report at pc of a user line, measuring 5.0 V.
void stopReport(IcdScript& s, int pc) { s.query().query().pc(pc).vdd(50); }

const std::string HALT = "halt\n";

// Among the non-fatal cases, those whose last step is a pass expect stopReason 0 afterwards; those
// ending with a command alone expect the resume kind that command stored.
const std::vector<ExecutionCase> CASES = {
    {"StepOverAPlainWordStepsOnce", nothing,
     [](IcdScript& s, const IdeSend&) {
       s.query().query().pc(0x100).step().pc(0x101);
       stopReport(s, 0x101);
     },
     {pass("stepover\n"), pass()},
     {"ok\n"},
     {"run$stepover\n", "suspended$stepover$5.0$main.c$11\n"},
     "Step Over...\nStep Over Finish.\n"},

    {"StepOverACallRunsToTheNextWord", nothing,
     [](IcdScript& s, const IdeSend&) {
       // CALL 0x200 at 0x101: stepOver runs to 0x102, and since the call's target is neither 0x102
       // nor reserved, the interrupted-call message appears even though the run ended where asked.
       s.query().query().pc(0x101).runTo(0x102, 2).pc(0x102);
       stopReport(s, 0x102);
     },
     {pass("stepover\n"), pass()},
     {"ok\n"},
     {"run$stepover\n", "suspended$stepover$5.0$main.c$12\n"},
     "Step Over...\nGo over function but paused by interrupt: 0x0101-0x0102.\nStep Over Finish.\n"},

    {"StepOverAtTheBreakpointRuns", [] { breakpointAddress = 0x100; },
     [](IcdScript& s, const IdeSend&) {
       // The position equals breakpointAddress, so stepOver only resumes; STOP_RUN_FROM_BREAKPOINT
       // makes the next report say breakpoint rather than stepover.
       s.query().query().pc(0x100).run(0x100);
       stopReport(s, 0x100);
     },
     {pass("stepover\n"), pass()},
     {"ok\n"},
     {"run$stepover\n", "suspended$breakpoint$5.0$main.c$10\n"},
     "Step Over...\nTarget Halt By Bread Point or Spring.\n"},

    {"AStepOverOfAPageSelectGivesTheWalkItsPage", nothing,
     [](IcdScript& s, const IdeSend&) {
       // MOVP at 0x102 is a page select: stepOver stores its page in savedPage and steps once.
       s.query().pc(0x102).step().pc(0x103);
       // The step-out walk from 0x241 follows JMP 0x300 to 0x1300 rather than 0x300, which shows
       // that it used the page saved by the step-over.
       s.query().pc(0x241).runTo(0x1300);  // JMP 0x300 in page 1
     },
     {alone("stepover\n"), alone("stepout\n")},
     {"ok\n", "ok\n"},
     {"run$stepover\n", "run$stepout\n"},
     "Step Over...\nStep Out...\n",
     STOP_STEP_OUT},

    {"AStepOverWhoseRunToFailsSaysSo", nothing,
     [](IcdScript& s, const IdeSend&) {
       s.query().pc(0x101);
       // Both writes are refused, so the breakpoint that IcdRunTo(0x102) needs is never set, as
       // the Set Break Point Failed line shows.
       s.writeData(0x7E, {0x01, 0x02}, IcdScript::BAD).writeData(0x7E, {0x01, 0x02}, IcdScript::BAD);
       // The position is unchanged, so both the failure and the interrupted-call messages are
       // printed, the latter with 0x0101 twice.
       s.pc(0x101);
     },
     {alone("stepover\n")},
     {"ok\n"},
     {"run$stepover\n"},
     "Step Over...\nSet Break Point Failed:0x0102\nGo over function Failed,Message: 0x0101-0x0102.\n"
     "Go over function but paused by interrupt: 0x0101-0x0101.\n",
     STOP_STEP_OVER},

    {"AHaltDuringAStepOverAbandonsIt", nothing,
     [](IcdScript& s, const IdeSend& ide) {
       s.query().query().pc(0x101).run(0x102);
       // While the server waits for the run to end, the IDE's halt arrives; the server then halts
       // and answers it ok, and the report says client instead of stepover.
       s.then([ide] { EXPECT_TRUE(ide(HALT)); }).query(false);
       s.halt().query().pc(0x102);
       stopReport(s, 0x102);
     },
     {pass("stepover\n"), pass()},
     {"ok\n", "ok\n"},
     {"run$stepover\n", "suspended$client$5.0$main.c$12\n"},
     "Step Over...\nDebug Target Halt.\n"},

    {"AHaltQueuedBehindAnotherRequestStillAbandonsTheWait", nothing,
     [](IcdScript& s, const IdeSend& ide) {
       s.query().query().pc(0x101).run(0x102);
       s.then([ide] {
          // A no-operation request sits ahead of the halt; it is answered first, and the halt
          // still ends the wait, in the third pass.
          EXPECT_TRUE(ide(wordOf(CMD_NO_OPERATION) + "\n"));
          EXPECT_TRUE(ide(HALT));
        }).query(false);
       s.query().halt().query().pc(0x102);  // the halt, in its turn
       stopReport(s, 0x102);
     },
     {pass("stepover\n"), pass(), pass()},
     {"ok\n", "ok\n", "ok\n"},
     {"run$stepover\n", "suspended$client$5.0$main.c$12\n"},
     "Step Over...\nDebug Target Halt.\n"},

    {"StepIntoACall", nothing,
     [](IcdScript& s, const IdeSend&) {
       // The call's successor is its own target 0x200, so stepping into it gives no irregular
       // message.
       s.query().query().pc(0x101).step().pc(0x200).query().pc(0x200);
       stopReport(s, 0x200);
     },
     {pass("stepinto\n"), pass()},
     {"ok\n"},
     {"run$stepinto\n", "suspended$stepinto$5.0$main.c$20\n"},
     "Step Into...\nStep Into Finsih.\n"},

    {"StepIntoToAnIrregularPlaceSaysSo", nothing,
     [](IcdScript& s, const IdeSend&) { s.query().pc(0x101).step().pc(0x201).query().pc(0x201); },
     {alone("stepinto\n")},
     {"ok\n"},
     {"run$stepinto\n"},
     "Step Into...\nStep but an exception,Message: 0x0101-0x0201.\n",
     STOP_STEP_INTO},

    {"StepOutRunsOnceToTheReturn", nothing,
     [](IcdScript& s, const IdeSend&) {
       s.query().query().pc(0x200).runTo(0x202);
       stopReport(s, 0x202);
     },
     {pass("stepout\n"), pass()},
     {"ok\n"},
     {"run$stepout\n", "suspended$stepout$5.0$main.c$22\n"},
     "Step Out...\nStep Out Finish.\n"},

    {"AStepOutWithNoReturnAheadStopsWhereTheTargetStands", nothing,
     [](IcdScript& s, const IdeSend&) {
       // JMP 0x250 at 0x251 closes a loop with no return, so stepOut runs nothing and both
       // addresses in its message are 0x0251.
       s.query().query().pc(0x251);  // no run: the target stays
       stopReport(s, 0x251);
     },
     {pass("stepout\n"), pass()},
     {"ok\n"},
     {"run$stepout\n", "suspended$stepout$5.0$main.c$71\n"},
     "Step Out...\nStep out: no return ahead of 0x0251 (the code goes round at 0x0251); the target stops where it "
     "stands.\nStep Out Finish.\n"},

    {"AStepOutWhoseRunToFailsSaysSo", nothing,
     [](IcdScript& s, const IdeSend&) {
       s.query().pc(0x200);
       // Refused writes make the run to the return at 0x202 fail; the message shows the start
       // 0x0200 twice.
       s.writeData(0x7E, {0x02, 0x02}, IcdScript::BAD).writeData(0x7E, {0x02, 0x02}, IcdScript::BAD);
     },
     {alone("stepout\n")},
     {"ok\n"},
     {"run$stepout\n"},
     "Step Out...\nSet Break Point Failed:0x0202\nRun but find an exception: 0x0200-0x0200\xA1\xA3\n",
     STOP_STEP_OUT},

    {"StepOutMeetingTheBreakpointRunsToIt", [] { breakpointAddress = 0x201; },
     [](IcdScript& s, const IdeSend&) { s.query().pc(0x200).runTo(0x201).pc(0x201); },
     {alone("stepout\n")},
     {"ok\n"},
     {"run$stepout\n"},
     "Step Out...\nBreak Point or Paused By spring(low clk signal):0200-0201\n",
     STOP_STEP_OUT},

    {"StepOutAsksTheTargetAtASkipBeforeAReturnAndAtAProgramCounterWrite", nothing,
     [](IcdScript& s, const IdeSend&) {
       s.query().pc(0x20F);
       // DECJZ before a CRET: the walk runs to the skip and asks where it went; 0x212 means the
       // skip was taken.
       s.runTo(0x210).pc(0x212);  // the skip was taken
       // MOV into 0x2 changes the program counter, so the walk runs there and asks again; it went
       // to 0x230, whose CRET ends the walk.
       s.runTo(0x212).pc(0x230);  // where the write sent the program
       s.runTo(0x230);
     },
     {alone("stepout\n")},
     {"ok\n"},
     {"run$stepout\n"},
     "Step Out...\n",
     STOP_STEP_OUT},

    {"AnIrregularSkipIsReportedAndTheWalkGoesOnFromThere", nothing,
     [](IcdScript& s, const IdeSend&) {
       s.query().pc(0x20F);
       // 0x220 is neither 0x211 nor 0x212, the skip's two regular successors, so it is reported as
       // a branch-condition error and the walk resumes there.
       s.runTo(0x210).pc(0x220);
       s.runTo(0x230);  // 0x220 has no word: the walk goes on word by word
     },
     {alone("stepout\n")},
     {"ok\n"},
     {"run$stepout\n"},
     "Step Out...\nDebug Watch Except, branch condition Error? 0x0210-0x0220\xA1\xA3\n",
     STOP_STEP_OUT},

    {"AJumpAfterAPageSelectContinuesInThatPage", nothing,
     [](IcdScript& s, const IdeSend&) { s.query().pc(0x240).runTo(0x1300); },
     {alone("stepout\n")},
     {"ok\n"},
     {"run$stepout\n"},
     "Step Out...\n",
     STOP_STEP_OUT},

    {"AHaltInLibraryCodeIsWalkedOutToUserCode", nothing,
     [](IcdScript& s, const IdeSend&) {
       // The halt lands at 0x410 in lib.c, so the server walks out before reporting.
       s.query().halt();
       s.query().pc(0x410).runTo(0x411).pc(0x402);  // out of the inner routine
       // Still in library code at 0x402, a second walk runs to its CRET and lands at 0x104, a
       // main.c line, where the report is made.
       s.query().pc(0x402).runTo(0x402).pc(0x104);  // out of the outer one
       s.query().pc(0x104);
       stopReport(s, 0x104);
     },
     {pass(HALT), pass()},
     {"ok\n"},
     {"suspended$client$5.0$main.c$14\n"},
     "Debug Target Halt.\n"},

    {"AHaltInLibraryCodeThatNeverReturnsStopsThere", nothing,
     [](IcdScript& s, const IdeSend&) {
       // 0x421 spins with no return, so the server says so and reports the library line itself.
       s.query().halt().query().pc(0x421);
       stopReport(s, 0x421);
     },
     {pass(HALT), pass()},
     {"ok\n"},
     {"suspended$client$5.0$lib.c$21\n"},
     "Library code at 0x0421 never returns (it goes round at 0x0421); the target stops there.\nDebug Target Halt.\n"},

    {"ALibraryReturnToAnIrregularPlaceIsReported", nothing,
     [](IcdScript& s, const IdeSend&) { s.halt().query().pc(0x410).runTo(0x411).pc(0x105).query().pc(0x105); },
     {alone(HALT)},
     {"ok\n"},
     {},
     "Correlation of Debug watch Except,Message: 0x0411-0x0105\xA1\xA3\xA1\xA3\n",
     STOP_HALT},

    {"AHaltInTheReservedAreaIsSteppedOut", nothing,
     [](IcdScript& s, const IdeSend&) {
       s.halt();
       // 0x1FFD has no word in PROGRAM; the server leaves it by single steps until it reaches
       // 0x105 in main.c, and prints nothing.
       s.query().pc(0x1FFD).step().pc(0x1FFE);
       s.query().pc(0x1FFE).step().pc(0x105);
       s.query().pc(0x105);
     },
     {alone(HALT)},
     {"ok\n"},
     {},
     "",
     STOP_HALT},

    {"AWalkMeetingTheBreakpointInLibraryCodeRepeatsUntilAStop", [] { breakpointAddress = 0x400; },
     [](IcdScript& s, const IdeSend& ide) {
       // Only one pass runs: the halt's handling itself repeats the walk from 0x400, which meets
       // the breakpoint at once and logs a failure each time, until the IDE's stop ends the
       // session.
       s.query().halt().query().pc(0x401);  // the walk from 0x401 cannot meet 0x400...
       s.runTo(0x402).pc(0x400);            // ...but from 0x400 it meets it at once
       s.query().pc(0x400);
       s.query().pc(0x400);
       s.query().then([ide] { EXPECT_TRUE(ide("stop\n")); }).pc(0x400);
     },
     {pass(HALT)},
     {"ok\n"},
     {"stoped$client\n"},
     "Correlation of Debug watch Except,Message: 0x0402-0x0400\xA1\xA3\xA1\xA3\n"
     "lib run control failed,go out watch error  0x0400-0x0400\xA1\xA3\xA1\xA3\n"
     "lib run control failed,go out watch error  0x0400-0x0400\xA1\xA3\xA1\xA3\n"
     "Debug terminated.\n"},

    {"ClearThenRunArmsAddressZero", [] { breakpointAddress = 0x201; },
     [](IcdScript& s, const IdeSend&) { s.query().run(0); },
     {alone(wordOf(CMD_CLEAR_BREAKPOINT) + "\n"), alone("run\n")},
     {"ok\n", "ok\n"},
     {"run$client\n"},
     "Target Debug Running...\n",
     STOP_RUN},

    {"ARunStoppedAwayFromTheBreakpointWarns", [] { breakpointAddress = 0x101; },
     [](IcdScript& s, const IdeSend&) {
       // breakpointAddress is 0x101 but the target stops at 0x105: the report warns with both
       // addresses and still says breakpoint.
       s.query().run(0x101);
       stopReport(s, 0x105);
     },
     {alone("run\n"), pass()},
     {"ok\n"},
     {"run$client\n", "suspended$breakpoint$5.0$main.c$15\n"},
     "Target Debug Running...\nRun Watch Find an Exception 0x0101-0x0105\xA1\xA3\n"
     "Target Halt By Bread Point or Spring.\n"},

    {"ResetThenTheReportCarriesTheTargetIntoUserCode", nothing,
     [](IcdScript& s, const IdeSend&) {
       s.reset();
       s.query().query().pc(0x1FFF).step().pc(0x100).query().pc(0x100).vdd(33);
     },
     {alone("reset\n"), pass()},
     {"ok\n"},
     {"suspended$reset$3.3$main.c$10\n"},
     "Target Reset OK.\n"},

    // Fatal errors.
    {"TheIcdNeverReportingHaltedIsFatal", nothing,
     [](IcdScript& s, const IdeSend&) {
       for (int i = 0; i < 10; ++i) {
         // Every query answers not halted, so the run's wait gives up: the session ends with
         // status -1 and stoped$unexpected.
         s.query(false);
       }
     },
     {alone("run\n")},
     {},
     {"stoped$unexpected\n"},
     "",
     0,
     -1,
     "Debugger Buy,no responsion!\n"},

    {"AFailedHaltIsFatal", nothing, [](IcdScript& s, const IdeSend&) { s.halt(IcdScript::BAD); },
     {alone(HALT)},
     {},
     {"stoped$unexpected\n"},
     "",
     0,
     -1,
     "Target Halt Failed,Error Code:4E\nHalt but find an error!\n"},

    {"AFailedResetIsFatal", nothing, [](IcdScript& s, const IdeSend&) { s.reset(IcdScript::BAD); },
     {alone("reset\n")},
     {},
     {"stoped$unexpected\n"},
     "",
     0,
     -1,
     "Error Code:0x4e\nReset Target Failed!\n"},

    {"AHaltWhereNoLineIsKnownIsFatal", nothing, [](IcdScript& s, const IdeSend&) { s.halt().query().pc(0x150); },
     {alone(HALT)},
     {},
     {"stoped$unexpected\n"},
     "",
     0,
     -1,
     "Run Error , unknow where!\n"},

    {"ABreakpointByLineWithoutTwoFieldsIsFatal", nothing, [](IcdScript&, const IdeSend&) {},
     {alone(wordOf(CMD_SET_BREAKPOINT_AT_LINE) + "$main.c$12$3\n")},
     {},
     {"stoped$unexpected\n"},
     "",
     0,
     -1,
     "Debug Command Parse Failed!\n"},
};

class ExecutionCommandsTest : public testing::SessionTest, public ::testing::WithParamInterface<ExecutionCase> {};
using ExecutionCommandsLineTest = testing::SessionTest;

TEST_P(ExecutionCommandsTest, ExchangesRepliesAndEvents) {
  const ExecutionCase& c = GetParam();
  load(PROGRAM);
  c.arrange();
  // The script is complete before connect and capture, so all its exchanges are queued before any
  // command runs.
  IcdScript script(icd);
  // This IdeSend sends from the IDE side of the fixture, which lets then() callbacks inject
  // requests in the middle of a command.
  c.script(script, [this](const std::string& chunk) { return sendFromIde(chunk); });
  connect();
  const int status = capture([&] {
    for (const Step& step : c.steps) {
      if (step.loop) {
        pass(step.chunk);
      } else {
        command(step.chunk);
      }
    }
  });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(console, c.console);
  EXPECT_EQ(testing::textsOf(request), c.replies);
  EXPECT_EQ(testing::textsOf(event), c.events);
  if (c.status == 0) {
    EXPECT_EQ(stopReason, c.stopReason);
  }
  expectScriptDone();
}

// Test names come from ExecutionCase::name, so each must be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Cases, ExecutionCommandsTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ExecutionCase>& info) { return info.param.name; });

TEST_F(ExecutionCommandsLineTest, SetsTheBreakpointBySourceLineOrAnswersNg) {
  load(PROGRAM);
  connect();
  struct LineCase {
    const char* fields;
    const char* reply;
    int breakpoint;
  };
  const LineCase cases[] = {
      {"$C:\\proj\\main.c$21\n", "ok\n", 0x201},  // by base name
      {"$main.c$99\n", "ng\n", 0x201},              // no such line: unchanged
      {"$Main.c$20\n", "ng\n", 0x201},              // names compare exactly
      {"$main.c$0x14\n", "ng\n", 0x201},            // leading digits: line 0
      {"$main.c$ 20abc\n", "ok\n", 0x200},
  };
  for (const LineCase& c : cases) {
    command(wordOf(CMD_SET_BREAKPOINT_AT_LINE) + c.fields);
    EXPECT_EQ(request.readText(), c.reply) << c.fields;
    EXPECT_EQ(breakpointAddress, c.breakpoint) << c.fields;
  }
  // Setting the breakpoint exchanged nothing with the ICD; runTarget's IcdRun arms it later.
  EXPECT_EQ(icd.received(), testing::Bytes{});
}

}  // namespace
}  // namespace icdserver
