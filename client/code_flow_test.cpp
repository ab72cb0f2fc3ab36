// The plans read from a program's words: legs of line steps, the places a
// word leads to, the return walk and the one-way-in proof.
#include "client/code_flow.h"

#include <gtest/gtest.h>

#include "client/model_test_support.h"

namespace icdclient {
namespace {

using testing::AssembledProgram;
using Action = StepLeg::Action;

// Word addresses in the comments. prog.c is in the source directory,
// lib.c is not (library code); raw() has no lines at all.
constexpr const char* kProgram = R"(
        .processor qz5t200
        .file   "prog.c"
        .org    0
        .line   1
        JMP     main            ; 0
        .func   twice
        .line   3
        ADD     R0, R0          ; 1
        .line   4
        CRET                    ; 2
        .endfunc
        .func   main
        .line   10
        MOV     R0, #1          ; 3  five straight words
        MOV     R1, #2          ; 4
        MOV     R2, #3          ; 5
        MOV     R3, #4          ; 6
        MOV     R4, #5          ; 7
        .line   11
        DECJZ   0x20            ; 8  a skip first
        INC     0x21            ; 9
        INC     0x22            ; 10
        .line   12
        MOV     R0, #7          ; 11
        CALL    twice           ; 12 a call of user code ends the line
        .line   13
        CALL    delay           ; 13 library code
        CALL    raw             ; 14 no lines there
        MOV     R5, #1          ; 15
        .line   14
        MOV     R6, #0          ; 16
        CALL    twice           ; 17 a call of user code amid the line
        MOV     R6, #1          ; 18
        .line   15
loop:   JMP     loop            ; 19 a loop on one line
        .endfunc
        .file   "none.s"
        .func   raw
        CRET                    ; 20 no line
        .endfunc
        .file   "lib.c"
        .func   delay
        .line   2
        DECJZ   0x23            ; 21
        JMP     delay           ; 22
        .line   3
        CRET                    ; 23
        .endfunc
)";

struct LegCase {
  uint32_t pc;
  StepKind kind;
  Action action;
  uint32_t breakAt;  // RunTo only
  std::vector<uint32_t> successors;
  std::optional<uint32_t> returnTo;
};

TEST(CodeFlow, LegsOfLineSteps) {
  AssembledProgram p(kProgram, {"prog.c"});
  const LegCase cases[] = {
      // Straight words: one run to the line's last word.
      {3, StepKind::Over, Action::RunTo, 7, {8}, {}},
      {5, StepKind::Into, Action::RunTo, 7, {8}, {}},
      // A skip ends the leg on itself: the ICD stops behind it, wherever it leads.
      {8, StepKind::Over, Action::RunTo, 8, {9, 10}, {}},
      {9, StepKind::Over, Action::RunTo, 10, {11}, {}},
      // A call of user code at the end of the line: entered by the run (and,
      // for next, stepped out of again).
      {11, StepKind::Over, Action::RunTo, 12, {1, 13}, 13},
      {11, StepKind::Into, Action::RunTo, 12, {1, 13}, {}},
      {12, StepKind::Over, Action::StepInto, 0, {1, 13}, 13},
      // Library code: at the call, the server carries the target out of it.
      {13, StepKind::Into, Action::StepInto, 0, {21, 14}, {}},
      // No lines at all: the server cannot stop in it, so it is stepped over.
      {14, StepKind::Into, Action::StepOver, 0, {}, {}},
      {14, StepKind::Over, Action::StepOver, 0, {}, {}},
      {15, StepKind::Over, Action::RunTo, 15, {16}, {}},
      // A call amid the line: next runs over it, step stops on entering it.
      {16, StepKind::Over, Action::RunTo, 18, {19}, {}},
      {16, StepKind::Into, Action::RunTo, 17, {1, 18}, {}},
      // The loop: the jump ends the leg.
      {19, StepKind::Over, Action::RunTo, 19, {19}, {}},
  };
  for (const LegCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pc " << c.pc << (c.kind == StepKind::Into ? " step" : " next"));
    const StepLeg leg = planLeg(p.model, c.pc, c.kind);
    EXPECT_EQ(leg.action, c.action);
    if (c.action == Action::RunTo) {
      EXPECT_EQ(leg.breakAt, c.breakAt);
    }
    EXPECT_EQ(leg.successors, c.successors);
    EXPECT_EQ(leg.returnTo, c.returnTo);
  }
}

TEST(CodeFlow, AStepEntersUserCodeAndRunsOverLibraryCode) {
  AssembledProgram p(R"(
        .file   "prog.c"
        .func   main
        .line   5
        MOV     R0, #1          ; 0
        CALL    lib             ; 1 library code amid the line: run over
        CALL    user            ; 2 user code: step stops on entering it
        MOV     R0, #2          ; 3
        .line   6
        MOV     R0, #3          ; 4
        CALL    lib             ; 5 library code ends the line: a leg of its own
        .endfunc
        .func   user
        .line   8
        CRET                    ; 6
        .endfunc
        .file   "lib.c"
        .func   lib
        .line   1
        CRET                    ; 7
        .endfunc
)",
                     {"prog.c"});
  StepLeg leg = planLeg(p.model, 0, StepKind::Into);
  EXPECT_EQ(leg.action, Action::RunTo);
  EXPECT_EQ(leg.breakAt, 2u);
  EXPECT_EQ(leg.successors, (std::vector<uint32_t>{6, 3}));
  leg = planLeg(p.model, 0, StepKind::Over);
  EXPECT_EQ(leg.breakAt, 3u);
  EXPECT_EQ(leg.successors, (std::vector<uint32_t>{4}));
  // A break on the call would leave the server to carry the target out of
  // the library and report the stop as a flow it cannot explain.
  for (StepKind kind : {StepKind::Into, StepKind::Over}) {
    leg = planLeg(p.model, 4, kind);
    EXPECT_EQ(leg.action, Action::RunTo);
    EXPECT_EQ(leg.breakAt, 4u);
    leg = planLeg(p.model, 5, kind);
    EXPECT_EQ(leg.action, Action::StepInto);
    EXPECT_EQ(leg.successors, (std::vector<uint32_t>{7, 6}));
  }
}

TEST(CodeFlow, AMovpOfTheLegPicksTheCallsPage) {
  // The routine's 12-bit address holds other code in page 1; after MOVP #0x10
  // the call can only reach page 1's word, which has no line.
  AssembledProgram p(R"(
        .file   "prog.c"
        .func   main
        .line   5
        MOVP    #0x10           ; 0
        CALL    0x0008          ; 1
        MOV     R0, #2          ; 2
        .endfunc
        .org    8
        .func   sub
        .line   9
        CRET                    ; 8
        .endfunc
        .file   "none.s"
        .org    0x1008
        CRET                    ; 0x1008, no line
)",
                     {"prog.c"});
  const StepLeg leg = planLeg(p.model, 0, StepKind::Into);
  EXPECT_EQ(leg.action, Action::RunTo);
  EXPECT_EQ(leg.breakAt, 2u) << "the call runs whole";
  EXPECT_EQ(planLeg(p.model, 1, StepKind::Into).action, Action::StepOver)
      << "without a MOVP in the leg either page may hold the routine, and one has no line";
}

TEST(CodeFlow, TheReturnWalk) {
  AssembledProgram p(kProgram, {"prog.c"});
  struct Case {
    uint32_t start;
    uint32_t breakpoint;
    ReturnWalk::End end;
    uint32_t at;
  } const cases[] = {
      {1, 0, ReturnWalk::End::Return, 2},
      {3, 0, ReturnWalk::End::Loop, 19},         // main's calls return, its loop does not
      {3, 16, ReturnWalk::End::Breakpoint, 16},  // the server runs to the breakpoint instead
      {21, 0, ReturnWalk::End::Return, 23},      // the skip is taken, as the server assumes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const ReturnWalk walk = walkToReturnAnyPage(p.model, c.start, c.breakpoint);
    EXPECT_EQ(walk.end, c.end);
    EXPECT_EQ(walk.at, c.at);
  }
  AssembledProgram decided(R"(
        .file   "prog.c"
        .func   f
        .line   1
        DECJZ   0x20            ; 0 a skip before a return: only the target knows
        CRET                    ; 1
        JMP     f               ; 2
        .endfunc
)",
                           {"prog.c"});
  EXPECT_EQ(walkToReturnAnyPage(decided.model, 0, 0).end, ReturnWalk::End::RunTime);
}

TEST(CodeFlow, TheWordBeforeALineIsItsOneWayInOnlyWhereProven) {
  AssembledProgram p(kProgram, {"prog.c"});
  struct Case {
    uint32_t address;
    bool proven;
    const char* why;
  } const cases[] = {
      {8, true, "a straight word before, no skip before that, no label, no jump or call there"},
      {11, true, "the skip three words before cannot reach it"},
      {10, false, "the skip two words before may skip to it"},
      {3, false, "a routine's first word: called"},
      {1, false, "a routine's first word"},
      {13, false, "the word before is a call: its routine returns here"},
      {19, false, "a label, and a jump's target"},
      {0, false, "the reset vector"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soleEntryFromBefore(p.model, c.address), c.proven) << c.address << ": " << c.why;
  }
  // A computed jump may reach any word: nothing is proven.
  AssembledProgram computed(std::string(kProgram) + "        MOV 0x02, R0\n", {"prog.c"});
  EXPECT_TRUE(computed.model.computedJumps());
  EXPECT_FALSE(soleEntryFromBefore(computed.model, 8));
}

TEST(CodeFlow, SuccessorsOfAWord) {
  AssembledProgram p(kProgram, {"prog.c"});
  EXPECT_EQ(successorsOf(p.model, 3), (std::vector<uint32_t>{4}));
  EXPECT_EQ(successorsOf(p.model, 8), (std::vector<uint32_t>{9, 10}));
  EXPECT_EQ(successorsOf(p.model, 0), (std::vector<uint32_t>{3}));
  EXPECT_EQ(successorsOf(p.model, 12), (std::vector<uint32_t>{1, 13}));
  EXPECT_TRUE(successorsOf(p.model, 2).empty()) << "a return: only the target knows where";
}

}  // namespace
}  // namespace icdclient
