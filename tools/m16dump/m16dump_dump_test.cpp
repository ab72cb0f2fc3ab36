// Runs the m16dump binary on objects made by the writer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "objlib/coff_writer.h"

namespace m16 {
namespace {

namespace fs = std::filesystem;

// The outcome of one m16dump run. status stays -1 when the program could not be started or did not
// exit normally.
struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

class M16dump : public testing::Test {
 protected:
  void SetUp() override {
    // The directory name holds the test name and the process id, so tests running in separate
    // processes never share files; TearDown removes it with everything written into it.
    dir_ = fs::temp_directory_path() /
           ("m16dump_test_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    write_file_bytes(path, bytes);
    return path;
  }

  run_result run(const std::string& arguments) {
    const std::string err_path = (dir_ / "stderr.txt").string();
    // popen captures only standard output, so standard error goes to a file in the test directory
    // and is read back after the run; each run overwrites that file.
    const std::string command = std::string(M16DUMP_PATH) + " " + arguments + " 2>" + err_path;
    run_result result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      ADD_FAILURE() << "cannot run " << command;
      return result;
    }
    char buffer[4096];
    size_t got = 0;
    // Reading until end of file collects all of standard output before pclose waits for the
    // process to end.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      result.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    // Only a normal exit gives a status; a run ended by a signal leaves -1, which no case expects.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    std::stringstream text;
    text << err.rdbuf();
    result.err = text.str();
    return result;
  }

  fs::path dir_;
};

// Builds an object that exercises each output path: a two-word code section, a one-byte bss
// section with a section symbol, a file symbol with two line entries, a relocation, and every aux
// kind the dumps name. Each symbol takes one table entry plus one per aux entry, so .file is index
// 0, main 2, q 5, the .bss section symbol 6, .direct 8 and .ident 10.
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
  // The reference aux points at index 5, which is q, the symbol added next, with value 9.
  const uint32_t main_symbol = b.add_symbol({"main", 0x10, static_cast<int16_t>(text), 0, coff::DERIVED_FUNCTION,
                                             coff::CLASS_EXTERNAL,
                                             {coff_aux_def::raw({0xAA}), coff_aux_def::reference(5, 9)}});
  // The relocation at address 0 of .text names main (index 2) with type 5, as the JSON expects.
  b.add_relocation(text, {0, main_symbol, 0, 5});
  // The name holds a quote, a backslash, a control byte and a byte above 0x7E, so both JSON
  // escaping and printable are checked.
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
  // The .text address 0x10 given to the builder appears as byte address 32, and its words 0xD001
  // and 0x0008 appear as data "01d00800", low byte first. The line entries at 0x10 and 0x11 become
  // 32 and 34. The raw aux has 40 hex digits, which is one 20-byte new-format entry.
  EXPECT_EQ(r.out,
            "{\"format_version\":1,\"warnings\":[],\"magic\":4672,\"new_format\":true,\"processor\":\"qz5r480\","
            "\"class\":\"morvak16\",\"flags\":3,"
            "\"time_stamp\":1000,\"sections\":["
            "{\"number\":1,\"name\":\".text\",\"flags\":32,\"address\":32,\"size\":4,\"symbol\":null,"
            "\"has_image\":true,\"data\":\"01d00800\","
            "\"relocations\":[{\"address\":0,\"symbol\":2,\"offset\":0,\"type\":5}],"
            "\"lines\":[{\"symbol\":0,\"line\":7,\"address\":32},{\"symbol\":0,\"line\":8,\"address\":34}]},"
            "{\"number\":2,\"name\":\".bss\",\"flags\":128,\"address\":32,\"size\":1,\"symbol\":6,"
            "\"has_image\":false,\"data\":\"\",\"relocations\":[],\"lines\":[]}],"
            "\"symbols\":["
            "{\"index\":0,\"name\":\".file\",\"value\":0,\"section_number\":-2,\"section\":null,\"type\":0,"
            "\"type_name\":\"null\","
            "\"derived_type\":0,\"class\":103,\"class_name\":\"file\",\"aux\":[{\"kind\":1,\"file\":\"src/a.c\","
            "\"number\":0,\"flag\":0}]},"
            "{\"index\":2,\"name\":\"main\",\"value\":16,\"section_number\":1,\"section\":1,\"type\":0,"
            "\"type_name\":\"null\","
            "\"derived_type\":2,\"class\":2,\"class_name\":\"external\",\"aux\":[{\"kind\":5,"
            "\"bytes\":\"aa00000000000000000000000000000000000000\"},"
            "{\"kind\":12,\"symbol\":5,\"value\":9}]},"
            "{\"index\":5,\"name\":\"q\\\"\\\\\\u0001\\u00e9\",\"value\":32,\"section_number\":2,\"section\":2,"
            "\"type\":12,\"type_name\":\"unsigned char\",\"derived_type\":0,\"class\":3,\"class_name\":\"static\","
            "\"aux\":[]},"
            "{\"index\":6,\"name\":\".bss\",\"value\":32,\"section_number\":2,\"section\":2,\"type\":0,"
            "\"type_name\":\"null\","
            "\"derived_type\":0,\"class\":109,\"class_name\":\"section\",\"aux\":[{\"kind\":2,\"length\":1,"
            "\"relocations\":0,\"lines\":0}]},"
            "{\"index\":8,\"name\":\".direct\",\"value\":0,\"section_number\":-2,\"section\":null,\"type\":0,"
            "\"type_name\":\"null\","
            "\"derived_type\":0,\"class\":0,\"class_name\":\"null\",\"aux\":[{\"kind\":10,\"command\":4,"
            "\"text\":\"on\"}]},"
            "{\"index\":10,\"name\":\".ident\",\"value\":0,\"section_number\":-2,\"section\":null,\"type\":0,"
            "\"type_name\":\"null\","
            "\"derived_type\":0,\"class\":0,\"class_name\":\"null\",\"aux\":[{\"kind\":11,\"text\":\"v1\"}]}"
            "]}\n");
}

TEST_F(M16dump, JsonOfAnOldObjectWithoutProcessor) {
  coff_builder b(false);
  b.set_time_stamp(0);
  b.add_symbol({"f", 0xFFFFFFFF, 0, 3, -1, 2, {coff_aux_def::raw({1})}});
  const run_result r = run("--json " + write("old.cof", b.bytes()));
  EXPECT_EQ(r.status, 0);
  // The old format's raw aux has 36 hex digits, which is 18 bytes. The value 0xFFFFFFFF stays
  // unsigned as 4294967295, while the derived type -1 keeps its sign.
  EXPECT_EQ(r.out,
            "{\"format_version\":1,\"warnings\":[],\"magic\":4660,\"new_format\":false,\"processor\":null,"
            "\"class\":\"morvak16\",\"flags\":0,"
            "\"time_stamp\":0,\"sections\":[],\"symbols\":[{\"index\":0,\"name\":\"f\",\"value\":4294967295,"
            "\"section_number\":0,\"section\":null,\"type\":3,\"type_name\":\"short\",\"derived_type\":-1,\"class\":2,"
            "\"class_name\":\"external\",\"aux\":[{\"kind\":0,"
            "\"bytes\":\"010000000000000000000000000000000000\"}]}]}\n")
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
           std::string("      2  0x00000010  1 .text              0 null            2 function  "
                       "2 external              main\n"),
           std::string("      5  0x00000020  2 .bss               12 unsigned char  0           "
                       "3 static                q"),
           std::string("                  [C type] void ()\n                  [function] aa 00 00"),
           std::string("3 static                q\"\\x5c\\x01\\xe9\n                  [C type] unsigned char\n"),
           std::string("                  [symbol reference] q\"\\x5c\\x01\\xe9 (index 5), value 0x9\n"),
           std::string("                  [file] src/a.c (number 0, flag 0)\n"),
           std::string("                  [direct] command 4: on\n"),
           std::string("\nLine numbers of section .text (word addresses):\n  0010  src/a.c:7\n  0011  src/a.c:8\n"),
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
  }
}

// Each part option shows its part (after the title line) and nothing else;
// the options combine.
TEST_F(M16dump, PartOptionsShowOnlyTheirParts) {
  const std::string path = write("small.cof", small_object().bytes());
  const std::string title = path + ":     file format coff-morvak16, new variant\n";
  // Each heading starts with a line feed, so the title line at the start of the output cannot
  // match one.
  const std::vector<std::string> headings = {"\nmagic ", "\nSections (", "\nDisassembly of section", "\nSymbols:\n",
                                             "\nLine numbers of section"};
  struct part_case {
    const char* options;
    std::vector<bool> shown;  ///< per heading above
  };
  // Long and short options give the same parts, combined short options act like separate ones, and
  // no option at all selects every part.
  const part_case cases[] = {
      {"-f", {true, false, false, false, false}},
      {"--file-header", {true, false, false, false, false}},
      {"-h", {false, true, false, false, false}},
      {"--section-headers", {false, true, false, false, false}},
      {"-d", {false, false, true, false, false}},
      {"--disassemble", {false, false, true, false, false}},
      {"-t", {false, false, false, true, false}},
      {"--syms", {false, false, false, true, false}},
      {"-l", {false, false, false, false, true}},
      {"--line-numbers", {false, false, false, false, true}},
      {"-ht", {false, true, false, true, false}},
      {"-t -f", {true, false, false, true, false}},
      {"", {true, true, true, true, true}},
  };
  for (const part_case& c : cases) {
    SCOPED_TRACE(c.options);
    const run_result r = run(std::string(c.options) + " " + path);
    ASSERT_EQ(r.status, 0) << r.err;
    // The title line comes first, whatever options are given.
    EXPECT_EQ(r.out.substr(0, title.size()), title);
    for (size_t i = 0; i < headings.size(); ++i) {
      EXPECT_EQ(r.out.find(headings[i]) != std::string::npos, c.shown[i]) << headings[i] << "\nin:\n" << r.out;
    }
  }
}

// --json always puts one JSON object on standard output, whatever the file;
// the reader's complaints also go to standard error.
TEST_F(M16dump, JsonIsAlwaysOneValidObject) {
  // Overwriting the first byte gives the invalid magic number that the error text below names.
  std::vector<uint8_t> bad_magic = small_object().bytes();
  bad_magic[0] = 0x35;
  coff_write_options options;
  // The reader does not know this processor type; it still reads the object and warns that it used
  // qz5r480 instead.
  options.processor_type = 0xFFF5;
  const std::string malformed = write("bad.cof", bad_magic);
  const std::string unknown = write("unknown.cof", small_object().bytes(options));
  const std::string missing = (dir_ / "missing.cof").string();
  const std::string good = write("small.cof", small_object().bytes());
  struct json_case {
    std::string path;
    int status;
    const char* error;    ///< the "error" text, or null when the object is there
    const char* warning;  ///< the one warning, or null for none
  };
  const std::string unknown_warning = "unknown processor type (0xfff5) in \"" + unknown + "\" defaulted to qz5r480";
  const std::string bad_magic_error = "invalid magic number in \"" + malformed + "\"";
  const std::string missing_error = missing + ": No such file or directory";
  // An unreadable file exits with 1 and gives an "error" key with no "sections"; a warning alone
  // keeps status 0 and the whole object.
  const json_case cases[] = {
      {good, 0, nullptr, nullptr},
      {unknown, 0, nullptr, unknown_warning.c_str()},
      {malformed, 1, bad_magic_error.c_str(), nullptr},
      {missing, 1, missing_error.c_str(), nullptr},
  };
  for (const json_case& c : cases) {
    SCOPED_TRACE(c.path);
    const run_result r = run("--json " + c.path);
    EXPECT_EQ(r.status, c.status);
    ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    const nlohmann::json json = nlohmann::json::parse(r.out);
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json.at("format_version"), 1);
    ASSERT_TRUE(json.at("warnings").is_array());
    std::string expected_err;
    if (c.warning != nullptr) {
      EXPECT_EQ(json.at("warnings"), nlohmann::json::array({c.warning}));
      // The expected standard error is built in the order the program writes it: the warning
      // first, then the error.
      expected_err += std::string("m16dump: warning: ") + c.warning + "\n";
    } else {
      EXPECT_TRUE(json.at("warnings").empty());
    }
    if (c.error != nullptr) {
      EXPECT_EQ(json.at("error"), c.error);
      EXPECT_FALSE(json.contains("sections"));
      expected_err += std::string("m16dump: ") + c.error + "\n";
    } else {
      EXPECT_FALSE(json.contains("error"));
      // Six symbol records: .file, main, q, the .bss section symbol, .direct and .ident.
      EXPECT_EQ(json.at("symbols").size(), 6u);
    }
    EXPECT_EQ(r.err, expected_err);
  }
}

// The readable modes leave standard output to the dump: the reader's errors
// and warnings go to standard error, named after the program.
TEST_F(M16dump, TextModesReportOnStandardError) {
  std::vector<uint8_t> bytes = small_object().bytes();
  bytes[0] = 0x35;
  const std::string bad = write("bad.cof", bytes);
  coff_write_options options;
  options.processor_type = 0xFFF5;
  const std::string unknown = write("unknown.cof", small_object().bytes(options));
  const std::string missing = (dir_ / "missing.cof").string();
  struct text_case {
    std::string arguments;
    int status;
    std::string err;
    bool output;  ///< the dump or table is on standard output
  };
  const std::string bad_magic = "m16dump: invalid magic number in \"" + bad + "\"\n";
  const std::string no_such_file = "m16dump: " + missing + ": No such file or directory\n";
  const std::string warning = "m16dump: warning: unknown processor type (0xfff5) in \"" + unknown +
                              "\" defaulted to qz5r480\n";
  // With a bad or missing object, every mode exits with 1 and writes nothing to standard output.
  // An unknown processor type still gives the dump, with its warning only on standard error.
  const text_case cases[] = {
      {bad, 1, bad_magic, false},
      {"-t " + bad, 1, bad_magic, false},
      {"--lines " + bad + " " + dir_.string(), 1, bad_magic, false},
      {"--words " + bad, 1, bad_magic, false},
      {missing, 1, no_such_file, false},
      {"--variables " + missing + " " + dir_.string(), 1, no_such_file, false},
      {unknown, 0, warning, true},
      {"--words " + unknown, 0, warning, true},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const run_result r = run(c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(!r.out.empty(), c.output) << r.out;
    // Standard output must never carry the reader's messages, whatever the mode.
    EXPECT_EQ(r.out.find("error:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("warning:"), std::string::npos) << r.out;
  }
}

TEST_F(M16dump, CommandLineMistakesExitWithStatusTwo) {
  struct usage_case {
    const char* arguments;
    const char* message;
  };
  // Each usage mistake exits with 2, leaves standard output empty and ends with the help hint;
  // --json rejects part options because it always writes the whole object.
  const usage_case cases[] = {
      {"", "no object file given"},
      {"--json", "no object file given"},
      {"-h", "no object file given"},
      {"--bogus a.cof", "unknown option '--bogus'"},
      {"-hx a.cof", "unknown option '-x'"},
      {"a.cof b.cof", "more than one file given: 'b.cof'"},
      {"--json -t a.cof", "--json writes the whole object; it takes none of -f, -h, -d, -t, -l"},
      {"--lines", "--lines takes OBJECT and an optional SOURCEDIR"},
      {"--words a.cof b", "--words takes OBJECT"},
      {"--variables a.cof", "--variables takes OBJECT and SOURCEDIR"},
      {"--decode-all 12", "--decode-all takes no operands"},
      {"--decode", "--decode needs at least one WORD (hexadecimal, 0 to FFFF)"},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const run_result r = run(c.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("m16dump: ") + c.message + "\nTry 'm16dump --help'.\n");
  }
  // --help is not a mistake: it exits with 0 and lists each mode.
  const run_result help = run("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* mode : {"Usage: m16dump ", "--json FILE", "--lines OBJECT", "--words OBJECT", "--variables OBJECT",
                           "--decode WORD", "--decode-all", "--help", "--version", "-h, --section-headers"}) {
    EXPECT_NE(help.out.find(mode), std::string::npos) << mode;
  }
}

TEST_F(M16dump, DashDashTakesAFileNameThatStartsWithADash) {
  write("-odd.cof", small_object().bytes());
  // After "--", a name that starts with a dash is taken as the file; the absolute path is tried
  // first.
  const run_result r = run("--json -- " + (dir_ / "-odd.cof").string());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const fs::path previous = fs::current_path();
  // The relative run needs the test directory as the working directory, so that the argument
  // itself starts with a dash; the old directory is restored right after the run.
  fs::current_path(dir_);
  const run_result relative = run("--json -- -odd.cof");
  fs::current_path(previous);
  EXPECT_EQ(relative.status, 0) << relative.out << relative.err;
  // The first 18 characters are exactly {"format_version":, which shows the object was written.
  EXPECT_EQ(relative.out.substr(0, 18), "{\"format_version\":");
}

// What the debug server will know: lines with user/library marks, program
// words and data bytes, and variables with their modules.
TEST_F(M16dump, ShowsTheDebuggersTables) {
  coff_builder b;
  const uint16_t code[] = {0xD002, 0xC000, 0x0008};
  const int text = b.add_code_section(".text", 0x10, code);
  b.add_data_section(".idata", 0x30, {0x7F});
  const int bss = b.add_bss_section(".bss", 0x20, 2);
  // A path with backslashes; --lines prints it as main.c.
  const uint32_t main_c = b.add_file_symbol("C:\\work\\main.c");
  const uint32_t lib_c = b.add_file_symbol("lib.c");
  b.add_line(text, main_c, 7, 0x10);
  b.add_line(text, main_c, 8, 0x11);
  b.add_line(text, lib_c, 3, 0x12);
  b.add_symbol({"counter", 0x20, static_cast<int16_t>(bss), 0, 0, coff::CLASS_EXTERNAL, {}});
  const std::string object = write("prog.cof", b.bytes());
  fs::create_directories(dir_ / "src");
  // main.c exists beside src and lib.c exists nowhere; the expected lines mark main.c's entries u
  // and lib.c's entry l.
  std::ofstream(dir_ / "main.c") << "";  // in the parent of the source directory
  // This equate gives status the value 21, which --variables prints as 33 (0x21), with module
  // src/io.
  std::ofstream(dir_ / "src" / "io.equ") << "21 status\n";
  const std::string src = (dir_ / "src").string();

  run_result lines = run("--lines " + object + " " + src);
  EXPECT_EQ(lines.status, 0) << lines.err;
  // Each line reads address|file|line|mark, with addresses padded to four hex digits.
  EXPECT_EQ(lines.out, "0x0010|main.c|7|u\n0x0011|main.c|8|u\n0x0012|lib.c|3|l\n");

  run_result words = run("--words " + object);
  EXPECT_EQ(words.status, 0) << words.err;
  // The words of .text come first, then the single byte of .idata at 0x0030; .bss has no contents
  // and gives no line. Values are not padded, so 0x0008 prints as 0x8.
  EXPECT_EQ(words.out, "0x0010|0xd002\n0x0011|0xc000\n0x0012|0x8\n0x0030|0x7f\n") << "addresses as --lines pads them";

  run_result variables = run("--variables " + object + " " + src);
  EXPECT_EQ(variables.status, 0) << variables.err;
  // counter comes from the object's symbols, with module "-" and value 32, the .bss address 0x20.
  EXPECT_EQ(variables.out, "status|" + (dir_ / "src" / "io").string() + "|33\ncounter|-|32\n");

  // Leaving out SOURCEDIR is a usage mistake (status 2), while an object that does not exist is a
  // read error (status 1).
  EXPECT_EQ(run("--variables " + object).status, 2) << "SOURCEDIR is required";
  EXPECT_EQ(run("--lines " + (dir_ / "absent.cof").string()).status, 1);
}

// A SOURCEDIR that is not there is allowed but changes what the tables say.
TEST_F(M16dump, WarnsWhenTheSourceDirectoryIsMissing) {
  coff_builder b;
  const uint16_t code[] = {0xD002};
  const int text = b.add_code_section(".text", 0x10, code);
  b.add_line(text, b.add_file_symbol("main.c"), 7, 0x10);
  const int bss = b.add_bss_section(".bss", 0x20, 1);
  b.add_symbol({"counter", 0x20, static_cast<int16_t>(bss), 0, 0, coff::CLASS_EXTERNAL, {}});
  const std::string object = write("prog.cof", b.bytes());
  const std::string file = write("plain.txt", {0x0A});
  const std::string gone = (dir_ / "gone").string();
  struct source_dir_case {
    std::string arguments;
    std::string err;
  };
  // An existing directory gives no warning. A missing directory, or a plain file, gives a warning
  // that says what the table will lack, and the run still exits with 0 and writes output.
  const source_dir_case cases[] = {
      {"--lines " + object + " " + dir_.string(), ""},
      {"--lines " + object + " " + gone,
       "m16dump: warning: source directory '" + gone + "' does not exist; every source file counts as library code\n"},
      {"--variables " + object + " " + gone,
       "m16dump: warning: source directory '" + gone + "' does not exist; no equate files are read\n"},
      {"--variables " + object + " " + file,
       "m16dump: warning: source directory '" + file + "' is not a directory; no equate files are read\n"},
  };
  for (const source_dir_case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const run_result r = run(c.arguments);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(r.out.empty());
  }
}

}  // namespace
}  // namespace m16
