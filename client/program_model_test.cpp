// The program model read from an assembled object and a source directory.
#include "client/program_model.h"

#include <gtest/gtest.h>

#include "client/model_test_support.h"
#include "common/source_dirs.h"

namespace icdclient {
namespace {

using testing::AssembledProgram;

constexpr const char* kProgram = R"(
        .file   "main.c"
        .org    0
        .line   3
        JMP     main            ; 0: the reset vector, before every symbol
        .func   main
        .line   7
        MOV     R0, #4          ; 1
        MOV     R1, R0          ; 2
        .line   8
        CALL    lib             ; 3
        .line   7
        CRET                    ; 4: line 7 again, apart from its first range
        .endfunc
after:  NOP                     ; 5: line 7 still, a label outside any routine
        .file   "lib.c"
        .func   lib
        .line   1
        CRET                    ; 6
        .endfunc
        .bss
        .org    0x20
count:  .ds     1
)";

TEST(ProgramModel, LinesAndTheirRanges) {
  AssembledProgram p(kProgram, {"main.c"});
  ASSERT_TRUE(p.model.loaded());
  const LineRange* r = p.model.rangeAt(2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->where, (SourceLine{"main.c", 7}));
  EXPECT_EQ(r->start, 1u);
  EXPECT_EQ(r->end, 3u);
  r = p.model.rangeAt(4);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->start, 4u) << "a second range of the same line";
  EXPECT_EQ(r->end, 6u);
  // The last range is lib's [6,7), and 7 is not below its end.
  EXPECT_EQ(p.model.rangeAt(7), nullptr);
  EXPECT_EQ(p.model.addressOfLine("main.c", 7), 1u) << "the lowest address, as the server's breakpoint finds it";
  EXPECT_EQ(p.model.addressOfLine("/some/where/main.c", 8), 3u) << "compared by base name";
  EXPECT_FALSE(p.model.addressOfLine("main.c", 9));
  EXPECT_EQ(p.model.sourceFiles(), (std::vector<std::string>{"lib.c", "main.c"}));
}

TEST(ProgramModel, UserCodeIsWhatTheSourceDirectoryHolds) {
  AssembledProgram p(kProgram, {"main.c"});
  EXPECT_TRUE(p.model.isUserCode(1));
  EXPECT_FALSE(p.model.isUserCode(6)) << "lib.c is not in the source directory: library code";
  // lib.c is not placed in the source directory, so it is missing.
  const SourceCheck check = p.model.checkSources((p.dir / "src").string());
  EXPECT_EQ(check.found, (std::vector<std::string>{"main.c"}));
  EXPECT_EQ(check.missing, (std::vector<std::string>{"lib.c"}));
  // The server looks in the directory's parent too.
  const SourceCheck below = p.model.checkSources((p.dir / "src" / "sub").string());
  EXPECT_EQ(below.found, (std::vector<std::string>{"main.c"}));
  EXPECT_TRUE(p.model.checkSources((p.dir / "elsewhere" / "sub").string()).found.empty());
}

TEST(ProgramModel, WordsNamesAndSymbols) {
  AssembledProgram p(kProgram, {"main.c"});
  EXPECT_EQ(p.model.word(1), 0x9804);
  EXPECT_FALSE(p.model.word(7));
  EXPECT_EQ(p.model.instructionAt(1), "MOV R0, #0x4") << "blanks for tabs";
  EXPECT_EQ(p.model.instructionAt(4), "CRET") << "no line end";
  EXPECT_EQ(p.model.classAt(3), m16::isa::flow_class::call);
  // main's extent is 1 to 4 and 2 is inside it.
  EXPECT_EQ(p.model.nameAt(2), "main");
  // 5 lies past main's four words and before lib, so the nearest label, after, names it.
  EXPECT_EQ(p.model.nameAt(5), "after");
  // Address 0 precedes every label, so nameAt falls back to the label at the JMP's target.
  EXPECT_EQ(p.model.nameAt(0), "main") << "the reset vector is named by the routine it jumps to";
  // 6 & 0x0FFF is 6, the bit the CALL to lib set.
  EXPECT_TRUE(p.model.branchTarget(6)) << "the call's target";
  EXPECT_FALSE(p.model.branchTarget(2));
  ASSERT_EQ(p.model.dataSymbols().size(), 1u);
  EXPECT_EQ(p.model.dataSymbols()[0].name, "count");
  EXPECT_EQ(p.model.dataSymbols()[0].address, 0x20u);
}

// Neither junk bytes nor a missing file may leave a loaded model; the error is either the reader's
// reports or "cannot read junk.cof".
TEST(ProgramModel, AnObjectThatCannotBeReadIsAnError) {
  ProgramModel model;
  std::string error;
  EXPECT_FALSE(model.loadBytes("junk.cof", {1, 2, 3, 4}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(model.loaded());
  EXPECT_FALSE(model.load("/nonexistent/prog.cof", error));
}

// Each parent keeps its trailing separator, which is why serverFinds appends the file to it
// directly.
TEST(ProgramModel, TheServersParentDirectory) {
  EXPECT_EQ(m16paths::parent_directory("demo/src"), std::optional<std::string>("demo/"));
  EXPECT_EQ(m16paths::parent_directory("/home/u/src/"), std::optional<std::string>("/home/u/"));
  EXPECT_EQ(m16paths::parent_directory("C:\\proj\\src"), std::optional<std::string>("C:\\proj\\"));
  EXPECT_EQ(m16paths::parent_directory("src"), std::nullopt);
  // The search for a separator starts after the first character, so a root-level directory has no
  // parent.
  EXPECT_EQ(m16paths::parent_directory("/src"), std::nullopt) << "the first character is not searched";
  EXPECT_EQ(m16paths::parent_directory("."), std::nullopt);
}

}  // namespace
}  // namespace icdclient
