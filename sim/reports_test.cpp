// The coverage tracefile and the profile of a small program whose executed
// lines and instruction counts are known: assembled here, run on the core
// with counting on, reported.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/reports.h"
#include "sim/target.h"
#include "tools/m16as/assembler.h"

namespace icdsim {
namespace {

// main calls count(), whose loop runs 5 times, and never calls never().
// Executed: line 1 once; 10 once; 11 and 12 five times (the loop's JMP back,
// on 12 too, four times); 13 once; 20 never; 30, 31 and 32 once (the run
// stops behind the first JMP at `done`).
constexpr const char* kProgram = R"(
        .file   "t.c"
        .org    0
        .line   1
        JMP     main
        .func   count
        .line   10
        MOV     R1, #5
loop:
        .line   11
        INC     0x20
        .line   12
        DECJZ   R1
        JMP     loop
        .line   13
        CRET
        .endfunc
        .func   never
        .line   20
        INC     0x21
        CRET
        .endfunc
        .func   main
        .line   30
        CALL    count
        .line   31
        JMP     done
done:
        .line   32
        JMP     done
        .endfunc
)";

struct Ran {
  std::unique_ptr<m16::coff_object> object;
  Target target{TargetConfig{}};
};

std::unique_ptr<Ran> runProgram() {
  auto ran = std::make_unique<Ran>();
  m16as::assembly assembled = m16as::assemble(kProgram, 0);
  EXPECT_TRUE(assembled.errors.empty());
  ran->object = assembled.object->build("t.cof");
  ran->target.loadProgram(*ran->object);
  Machine& m = ran->target.machine();
  m.countExecutions();
  const RunResult r = run(m, 1000, 0x0A);  // `done`
  EXPECT_EQ(r.end, RunEnd::Break);
  EXPECT_EQ(r.executed, 20u);
  return ran;
}

TEST(Reports, CoverageCountsEachLinesFirstWord) {
  const auto ran = runProgram();
  std::ostringstream out;
  writeCoverage(out, CodeMap(*ran->object), ran->target.machine().executions,
                [](const std::string& name) { return "/src/" + name; });
  EXPECT_EQ(out.str(),
            "TN:\n"
            "SF:/src/t.c\n"
            "FN:10,count\n"
            "FN:20,never\n"
            "FN:30,main\n"
            "FNDA:1,count\n"
            "FNDA:0,never\n"
            "FNDA:1,main\n"
            "FNF:3\n"
            "FNH:2\n"
            "DA:1,1\n"
            "DA:10,1\n"
            "DA:11,5\n"
            "DA:12,5\n"
            "DA:13,1\n"
            "DA:20,0\n"
            "DA:30,1\n"
            "DA:31,1\n"
            "DA:32,1\n"
            "LF:9\n"
            "LH:8\n"
            "end_of_record\n");
}

TEST(Reports, ProfileCountsPerRoutineAndAddress) {
  const auto ran = runProgram();
  std::ostringstream out;
  writeProfile(out, CodeMap(*ran->object), ran->target.machine().executions, ran->target.machine().program);
  const std::string text = out.str();
  // count: 1 + 5 + 5 + 4 + 1; main: CALL, JMP done, JMP done; the reset jump
  // lies before any symbol.
  for (const char* row : {"# total 20 instructions\n", "            16   80.0%  count\n",
                          "             3   15.0%  main\n", "             1    5.0%  -\n",
                          "             5   0x0002  count  t.c:11  INC 0x20\n",
                          "             4   0x0004  count  t.c:12  JMP #0x2\n",
                          "             1   0x0005  count  t.c:13  CRET\n"}) {
    EXPECT_NE(text.find(row), std::string::npos) << row << "in:\n" << text;
  }
  EXPECT_EQ(text.find("never"), std::string::npos) << text;  // nothing of it ran
  EXPECT_LT(text.find("count\n"), text.find("main\n")) << "routines, most first:\n" << text;
}

TEST(Reports, CountingIsOffUnlessAsked) {
  Machine m;
  m.setWord(0, 0xC000);  // JMP 0
  run(m, 100, NO_BREAK);
  EXPECT_TRUE(m.executions.empty());
  m.countExecutions();
  run(m, 100, NO_BREAK);
  EXPECT_EQ(m.executions[0], 100u);
}

}  // namespace
}  // namespace icdsim
