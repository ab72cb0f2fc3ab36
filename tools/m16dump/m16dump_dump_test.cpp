// Runs the m16dump binary on objects made by the writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "objlib/coff_writer.h"
#include "tests/support/run_command.h"

namespace m16 {
namespace {

namespace fs = std::filesystem;

using run_result = m16test::command_result;

class M16dump : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("m16dump_test_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    write_file_bytes(path, bytes);
    return path;
  }

  run_result run(const std::string& arguments) {
    return m16test::run_command(std::string(M16DUMP_PATH) + " " + arguments, (dir_ / "stderr.txt").string());
  }

  fs::path dir_;
};

coff_builder small_object() {
  coff_builder b;
  b.set_processor(find_processor_by_name("qz5r480"));
  b.set_time_stamp(1000);
  b.set_flags(3);
  const int text = b.add_code_section(".text", 0x10, std::vector<uint16_t>{0xD001, 0x0008});
  const int bss = b.add_bss_section(".bss", 0x20, 1);
  const uint32_t file = b.add_file_symbol("src/a.c");
  b.add_line(text, file, 7, 0x10);
  b.add_line(text, file, 8, 0x11);
  const uint32_t main_symbol = b.add_symbol({"main", 0x10, static_cast<int16_t>(text), 0, coff::DERIVED_FUNCTION,
                                             coff::CLASS_EXTERNAL,
                                             {coff_aux_def::raw({0xAA}), coff_aux_def::reference(5, 9)}});
  b.add_relocation(text, {0, main_symbol, 0, 5});
  b.add_symbol({"q\"\\\x01\xe9", 0x20, static_cast<int16_t>(bss), 12, 0, coff::CLASS_STATIC, {}});
  b.add_section_symbol(bss);
  b.add_symbol({".direct", 0, coff::SECTION_DEBUG, 0, 0, 0, {coff_aux_def::direct(4, "on")}});
  b.add_symbol({".ident", 0, coff::SECTION_DEBUG, 0, 0, 0, {coff_aux_def::ident("v1")}});
  return b;
}

TEST_F(M16dump, JsonHoldsTheWholeObjectInTheDocumentedOrder) {
  const std::string path = write("small.cof", small_object().bytes());
  const run_result r = run("--json " + path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\"magic\":4672,\"new_format\":true,\"processor\":\"qz5r480\",\"class\":\"morvak16\",\"flags\":3,"
            "\"time_stamp\":1000,\"sections\":["
            "{\"number\":1,\"name\":\".text\",\"flags\":32,\"address\":32,\"size\":4,\"symbol\":null,"
            "\"has_image\":true,\"data\":\"01d00800\","
            "\"relocations\":[{\"address\":0,\"symbol\":2,\"offset\":0,\"type\":5}],"
            "\"lines\":[{\"symbol\":0,\"line\":7,\"address\":32},{\"symbol\":0,\"line\":8,\"address\":34}]},"
            "{\"number\":2,\"name\":\".bss\",\"flags\":128,\"address\":32,\"size\":1,\"symbol\":6,"
            "\"has_image\":false,\"data\":\"\",\"relocations\":[],\"lines\":[]}],"
            "\"symbols\":["
            "{\"index\":0,\"name\":\".file\",\"value\":0,\"section_number\":-2,\"section\":null,\"type\":0,"
            "\"derived_type\":0,\"class\":103,\"aux\":[{\"kind\":1,\"file\":\"src/a.c\",\"number\":0,\"flag\":0}]},"
            "{\"index\":2,\"name\":\"main\",\"value\":16,\"section_number\":1,\"section\":1,\"type\":0,"
            "\"derived_type\":2,\"class\":2,\"aux\":[{\"kind\":5,\"bytes\":\"aa00000000000000000000000000000000000000\"},"
            "{\"kind\":12,\"symbol\":5,\"value\":9}]},"
            "{\"index\":5,\"name\":\"q\\\"\\\\\\u0001\\u00e9\",\"value\":32,\"section_number\":2,\"section\":2,"
            "\"type\":12,\"derived_type\":0,\"class\":3,\"aux\":[]},"
            "{\"index\":6,\"name\":\".bss\",\"value\":32,\"section_number\":2,\"section\":2,\"type\":0,"
            "\"derived_type\":0,\"class\":109,\"aux\":[{\"kind\":2,\"length\":1,\"relocations\":0,\"lines\":0}]},"
            "{\"index\":8,\"name\":\".direct\",\"value\":0,\"section_number\":-2,\"section\":null,\"type\":0,"
            "\"derived_type\":0,\"class\":0,\"aux\":[{\"kind\":10,\"command\":4,\"text\":\"on\"}]},"
            "{\"index\":10,\"name\":\".ident\",\"value\":0,\"section_number\":-2,\"section\":null,\"type\":0,"
            "\"derived_type\":0,\"class\":0,\"aux\":[{\"kind\":11,\"text\":\"v1\"}]}"
            "]}\n");
}

TEST_F(M16dump, JsonOfAnOldObjectWithoutProcessor) {
  coff_builder b(false);
  b.set_time_stamp(0);
  b.add_symbol({"f", 0xFFFFFFFF, 0, 3, -1, 2, {coff_aux_def::raw({1})}});
  const run_result r = run("--json " + write("old.cof", b.bytes()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"magic\":4660,\"new_format\":false,\"processor\":null,\"class\":\"morvak16\",\"flags\":0,"
            "\"time_stamp\":0,\"sections\":[],\"symbols\":[{\"index\":0,\"name\":\"f\",\"value\":4294967295,"
            "\"section_number\":0,\"section\":null,\"type\":3,\"derived_type\":-1,\"class\":2,"
            "\"aux\":[{\"kind\":0,\"bytes\":\"010000000000000000000000000000000000\"}]}]}\n")
      << "18-byte entries, signed derived type";
}

TEST_F(M16dump, TextDumpShowsHeaderSectionsCodeSymbolsAndLines) {
  const std::string path = write("small.cof", small_object().bytes());
  const run_result r = run(path);
  EXPECT_EQ(r.status, 0);
  const std::string& out = r.out;
  for (const std::string& line : {
           path + ":     file format coff-morvak16, new variant\n",
           std::string("magic         0x1240\n"),
           std::string("processor     qz5r480 (type 0x5480, class morvak16)\n"),
           std::string("   1 .text            0x00000020 0x00000004      1      2  -       0x0020 code, word address 0x0010\n"),
           std::string("   2 .bss             0x00000020 0x00000001      0      0  6       0x0080 bss, no contents\n"),
           std::string("\nDisassembly of section .text (word addresses):\n\n0010 <main>:\n      src/a.c:7\n  0010:  d001  "),
           std::string("      src/a.c:8\n  0011:  0008  "),
           std::string("      2  0x00000010  1 .text                 0       2     2  main\n"),
           std::string("                  [function] aa 00 00"),
           std::string("                  [symbol reference] q\"\\x5c\\x01\\xe9 (index 5), value 0x9\n"),
           std::string("                  [file] src/a.c (number 0, flag 0)\n"),
           std::string("                  [direct] command 4: on\n"),
           std::string("\nLine numbers of section .text (word addresses):\n  0010  src/a.c:7\n  0011  src/a.c:8\n"),
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
  }
}

TEST_F(M16dump, ReaderErrorsAndWarningsAreReportedAsTheLibraryPrintsThem) {
  std::vector<uint8_t> bytes = small_object().bytes();
  bytes[0] = 0x35;
  const std::string bad = write("bad.cof", bytes);
  run_result r = run(bad);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error: invalid magic number in \"" + bad + "\"\n");
  EXPECT_EQ(r.err, "");
  r = run("--json " + bad);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "error: invalid magic number in \"" + bad + "\"\n");

  coff_write_options options;
  options.processor_type = 0xFFF5;
  const std::string unknown = write("unknown.cof", small_object().bytes(options));
  r = run("--json " + unknown);
  EXPECT_EQ(r.status, 0);
  const std::string warning = "warning: unknown processor type (0xfff5) in \"" + unknown + "\" defaulted to qz5r480\n";
  ASSERT_EQ(r.out.substr(0, warning.size()), warning);
  EXPECT_EQ(r.out.substr(warning.size(), 10), "{\"magic\":4");

  const std::string missing = (dir_ / "missing.cof").string();
  r = run(missing);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, missing + ": No such file or directory\n");
}

TEST_F(M16dump, CommandLineMistakesExitWithStatusTwo) {
  struct usage_case {
    const char* arguments;
    int status;
    const char* err_start;
  };
  const usage_case cases[] = {
      {"", 2, "usage: m16dump FILE"},
      {"--json", 2, "m16dump: no object file given\n"},
      {"--bogus a.cof", 2, "m16dump: unknown option: --bogus\n"},
      {"a.cof b.cof", 2, "m16dump: more than one file given: b.cof\n"},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const run_result r = run(c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, std::strlen(c.err_start)), c.err_start);
  }
  const run_result help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* mode : {"m16dump FILE", "--json FILE", "--decode WORD", "--decode-all", "--help"}) {
    EXPECT_NE(help.out.find(mode), std::string::npos) << mode;
  }
}

TEST_F(M16dump, DashDashTakesAFileNameThatStartsWithADash) {
  write("-odd.cof", small_object().bytes());
  const run_result r = run("--json -- " + (dir_ / "-odd.cof").string());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const fs::path previous = fs::current_path();
  fs::current_path(dir_);
  const run_result relative = run("--json -- -odd.cof");
  fs::current_path(previous);
  EXPECT_EQ(relative.status, 0) << relative.out << relative.err;
  EXPECT_EQ(relative.out.substr(0, 10), "{\"magic\":4");
}


// What the debug server will know: lines with user/library marks, program
// words and data bytes, and variables with their modules.
TEST_F(M16dump, ShowsTheDebuggersTables) {
  coff_builder b;
  const uint16_t code[] = {0xD002, 0xC000, 0x0008};
  const int text = b.add_code_section(".text", 0x10, code);
  b.add_data_section(".idata", 0x30, {0x7F});
  const int bss = b.add_bss_section(".bss", 0x20, 2);
  const uint32_t main_c = b.add_file_symbol("C:\\work\\main.c");
  const uint32_t lib_c = b.add_file_symbol("lib.c");
  b.add_line(text, main_c, 7, 0x10);
  b.add_line(text, main_c, 8, 0x11);
  b.add_line(text, lib_c, 3, 0x12);
  b.add_symbol({"counter", 0x20, static_cast<int16_t>(bss), 0, 0, coff::CLASS_EXTERNAL, {}});
  const std::string object = write("prog.cof", b.bytes());
  fs::create_directories(dir_ / "src");
  std::ofstream(dir_ / "main.c") << "";  // in the parent of the source directory
  std::ofstream(dir_ / "src" / "io.equ") << "21 status\n";
  const std::string src = (dir_ / "src").string();

  run_result lines = run("--lines " + object + " " + src);
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, "0x0010|main.c|7|u\n0x0011|main.c|8|u\n0x0012|lib.c|3|l\n");

  run_result words = run("--words " + object);
  EXPECT_EQ(words.status, 0) << words.err;
  EXPECT_EQ(words.out, "0x10|0xd002\n0x11|0xc000\n0x12|0x8\n0x30|0x7f\n");

  run_result variables = run("--variables " + object + " " + src);
  EXPECT_EQ(variables.status, 0) << variables.err;
  EXPECT_EQ(variables.out, "status|" + (dir_ / "src" / "io").string() + "|33\ncounter|-|32\n");

  EXPECT_EQ(run("--variables " + object).status, 2) << "SOURCEDIR is required";
  EXPECT_EQ(run("--lines " + (dir_ / "absent.cof").string()).status, 1);
}

}  // namespace
}  // namespace m16
