/*
 * Drives the listing converter through its public functions and checks the exact bytes it
 * produces. Small builders make listing lines and the output lines they should become, and `full`
 * puts together a complete expected output: lead-in, converted include line, body, `.end` and
 * summaries. The stream-level tests call `convert_text` or `convert_stream` with memory sources
 * and sinks. These include sinks that fail after a set number of writes. The file-level tests use
 * a temporary folder to check output naming, overwriting, progress, messages and each I/O failure
 * step.
 */
#include "converter/listing_converter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// ---- Listing and output builders ------------------------------------------------

constexpr std::string_view kLeadIn = "\r\n\r\n\r\n";
// In the output this line's leading tab becomes one space (kIncludeOut); every body case starts
// with it, so conversion is past the header phase.
constexpr std::string_view kInclude = "\t.include \"qz5r480.inc\"\r\n";
constexpr std::string_view kIncludeOut = " .include \"qz5r480.inc\"\r\n";
// Closes every complete output ahead of the summaries; an output cut short by a format error has
// no `.end`.
constexpr std::string_view kEnd = "\r\n\t.end\r\n";

// A code line: address column, code word, instruction.
std::string code(std::string_view address, std::string_view instruction) {
  // Fourteen characters precede the instruction: a six-character address column, two blanks, the
  // code word and two blanks. The converter drops all of them.
  return std::string(address) + "  3001  " + std::string(instruction) + "\r\n";
}
std::string code_out(std::string_view address, std::string_view instruction) {
  // The address comment repeats the listing's address column text, not a computed value.
  return std::string(instruction) + "\t\t;0x" + std::string(address) + "\r\n";
}
std::string header(std::string_view name, std::string_view address) {
  // The header's `.org` takes the address column text as it stands, e.g. "000010" gives
  // "0x000010", while the summary shows the computed value.
  return "Addr_" + std::string(name) + "\t.org\t0x" + std::string(address) + "\r\nEnter_" + std::string(name) + "\r\n";
}
std::string summary(std::string_view name, std::string_view address, std::string_view length) {
  // Uses the same bytes as text::address and text::length. Address and length are hexadecimal
  // values with at least four digits, so column "000010" shows as "0010" and "00G345" as "10345".
  return std::string(name) + ",\t\t\t\t\xB5\xD8\xD6\xB7:0x" + std::string(address) + ",\t\xB3\xA4\xB6\xC8:0x" +
         std::string(length) + "\r\n";
}

const std::string kFuncF = "\tfunc._f\t.code\r\n";  // starts block "_f"

// EXPECT rather than ASSERT, so a case with the wrong status still has its output compared.
std::string convert_done(const std::string& listing) {
  const TextConversion result = convert_text(listing);
  EXPECT_EQ(result.status, StreamStatus::done);
  return result.output;
}

std::string full(std::string_view body, std::string_view summaries) {
  return std::string(kLeadIn) + std::string(kIncludeOut) + std::string(body) + std::string(kEnd) +
         std::string(summaries);
}

struct BodyCase {
  const char* name;
  std::string listing;  // after the include line
  std::string body;     // expected output between the header lines and ".end"
  std::string summaries;
};

// Each listing gets kInclude in front, so the case bodies only hold what follows the include line.
void run_cases(const std::vector<BodyCase>& cases) {
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert_done(std::string(kInclude) + c.listing), full(c.body, c.summaries));
  }
}

// ---- Body rules -------------------------------------------------------------------

TEST(Convert, BlockStartRulesAndTheirNames) {
  const std::string nop = code("000010", "NOP");
  const std::string nop_out = code_out("000010", "NOP");
  // Every start line is followed by one NOP at 000010, so all cases share the header address and
  // the summary 0010/0002; only the block name differs.
  auto one = [&](const char* name, std::string start, std::string block) {
    return BodyCase{name, start + nop, header(block, "000010") + nop_out, summary(block, "0010", "0002")};
  };
  // The names show what each rule keeps: trailing blanks after `.code`, a blank after `.org`, and
  // the whole trimmed line when `.ORG` has no dot.
  run_cases({
      one("1 func. and .code", "\tfunc._main\t.code\r\n", "_main"),
      one("1 fun. keeps trailing blanks", "fun.abc\t.code  \r\n", "abc  "),
      one("2 .ORG.", "\t.ORG.0x100\r\n", "0x100"),
      one("2 .org", "  .org 0x20\r\n", " 0x20"),
      one("2 .ORG without dot stays", "\t.ORG 0x30\r\n", ".ORG 0x30"),
      one("7 .code and 0x", "\t_tbl  \t.code\t0x200\r\n", "_tbl  "),
      one("8 label after .code", "\t.code\r\n_label:\r\n", "_label:"),
      one("8 chained .code lines", "\t.code\r\n\t.code\r\n_l2\r\n", "_l2"),
      one("8 look-ahead line handled from rule 1", "\t.code\r\n\t.org 0x40\r\n", " 0x40"),
      one("9 fun._", "fun._foo\r\n", "foo"),
      one("9 func._ then trim", "\tfunc._bar:\r\n", "bar:"),
      one("11 cinit", "_cinit:\r\n", "Ccinit"),
      one("12 _startup_", "_startup_:\r\n", "_startup_Cal"),
      one("12 _sartup_", "__sartup_\r\n", "_startup_Cal"),
  });
}

TEST(Convert, LineRules) {
  const std::string f_head = header("_f", "000010");
  // One block of two code lines; each code line adds 2 to the length, giving 0004.
  const std::string f_sum = summary("_f", "0010", "0004");
  // A BANKSEL or data line met before the block's first code line is dropped; only those after the
  // header are written.
  run_cases({
      {"4 code line with its columns dropped", kFuncF + code("000010", "MOV     R0, #0x01") + code("000011", "NOP"),
       f_head + code_out("000010", "MOV     R0, #0x01") + code_out("000011", "NOP"), f_sum},
      {"4 lone CR in an instruction is removed", kFuncF + code("000010", "MO\rV") + code("000011", "NOP"),
       f_head + code_out("000010", "MOV") + code_out("000011", "NOP"), f_sum},
      {"5 bank select written as read after the header",
       kFuncF + "\tBANKSEL\t_x\r\n" + code("000010", "NOP") + "\tBANKSEL\t%s\xD6\xD0\r\n" + code("000011", "NOP"),
       f_head + code_out("000010", "NOP") + "; \tBANKSEL\t%s\xD6\xD0\r\n" + code_out("000011", "NOP"), f_sum},
      {"6 data line gets the block name",
       kFuncF + "\t_01_DS_\tres 1\r\n" + code("000010", "NOP") + "\t_01_DS_\tres 1 \r\n" + code("000011", "NOP"),
       f_head + code_out("000010", "NOP") + "_01_DS_\tres 1 _f\r\n" + code_out("000011", "NOP"), f_sum},
      {"8 look-ahead code line stays in the block", kFuncF + code("000010", "NOP") + "\t.code\r\n" + code("000011", "NOP"),
       f_head + code_out("000010", "NOP") + code_out("000011", "NOP"), f_sum},
      {"8 a ';' line after .code is no label", kFuncF + code("000010", "NOP") + "\t.code\r\n; comment\r\n" + code("000011", "NOP"),
       f_head + code_out("000010", "NOP") + code_out("000011", "NOP"), f_sum},
      {"10 .config drops the next two lines",
       kFuncF + code("000010", "NOP") + "\t.config 0x2007\r\n" + code("000011", "A") + "_x:\r\n" + code("000011", "NOP"),
       f_head + code_out("000010", "NOP") + code_out("000011", "NOP"), f_sum},
      {"13 other lines are dropped", kFuncF + "; comment\r\n" + code("000010", "NOP") + "x y\r\n" + code("000011", "NOP"),
       f_head + code_out("000010", "NOP") + code_out("000011", "NOP"), f_sum},
      {"GBK second bytes do not start keywords",
       kFuncF + code("000010", "NOP") + "\xD6_0 _DS_\r\n" + "\xC4" "cinit\r\n" + "\xD6\xD6_0 _DS_\r\n" +
           code("000011", "NOP"),
       f_head + code_out("000010", "NOP") + "\xD6\xD6_0 _DS__f\r\n" + code_out("000011", "NOP"), f_sum},
  });
}

TEST(Convert, SourceLineNotes) {
  // The blanks in front of the ';' are dropped in the output (n1_out, n3_out), and the rest of the
  // note is kept byte for byte.
  const std::string n1 = "\t;\t.line\t3; \"a.c\"\tx = 1;\r\n";
  const std::string n2 = ";\t.line\t4; \"a.c\"\ty = 2;\r\n";
  const std::string n3 = "  ;\t.line\t5; \"a.c\"\tz = 3;\r\n";
  const std::string n1_out = ";\t.line\t3; \"a.c\"\tx = 1;\r\n";
  const std::string n3_out = ";\t.line\t5; \"a.c\"\tz = 3;\r\n";
  // Only the first note seen before the header is held back and written after it; n2 arrives while
  // n1 is held and disappears.
  run_cases({
      {"first note after the header, second lost, later ones in place",
       kFuncF + n1 + n2 + code("000010", "NOP") + n3 + code("000011", "NOP"),
       header("_f", "000010") + n1_out + code_out("000010", "NOP") + n3_out + code_out("000011", "NOP"),
       summary("_f", "0010", "0004")},
      {"the note of a block without code is never written", kFuncF + n1 + "\tfunc._g\t.code\r\n" + code("000020", "NOP"),
       header("_g", "000020") + code_out("000020", "NOP"), summary("_g", "0020", "0002")},
  });
}

TEST(Convert, TwentyFourCharacterRule) {
  // Exactly 24 characters, the point where the converter puts its ';'.
  const std::string t24 = "ABCDEFGHIJKLMNOPQRSTUVWX";
  const std::string head = header("_f", "000100");
  const std::string sum = summary("_f", "0100", "0002");
  // The line end counts as a character here: with 24 characters the end is the 25th and a ';' is
  // added, with 25 the 25th is replaced.
  run_cases({
      {"24 and a line end", kFuncF + code("000100", t24), head + code_out("000100", t24 + ";"), sum},
      {"25: the 25th becomes ';'", kFuncF + code("000100", t24 + "Y"), head + code_out("000100", t24 + ";"), sum},
      {"30: 24, ';', the last five", kFuncF + code("000100", t24 + "Y12345"), head + code_out("000100", t24 + ";12345"),
       sum},
  });
  // Exactly 24 characters without a line end (the listing's last line): no ';'.
  EXPECT_EQ(convert_done(std::string(kInclude) + kFuncF + "000100  3001  " + t24),
            full(head + code_out("000100", t24), sum));
}

TEST(Convert, AddressesAndSummary) {
  // The address is read as digits in base 16 with letters going past f. "00G345" gives 16·16³ +
  // 0x345 = 0x10345, and "000g00" gives 16·16² = 0x1000. A blank makes the whole value 0.
  run_cases({
      {"0100 / 0006", kFuncF + code("000100", "A") + code("000101", "B") + code("000102", "C"),
       header("_f", "000100") + code_out("000100", "A") + code_out("000101", "B") + code_out("000102", "C"),
       summary("_f", "0100", "0006")},
      {"five digits ('G' counts 16)", kFuncF + code("00G345", "A"), header("_f", "00G345") + code_out("00G345", "A"),
       summary("_f", "10345", "0002")},
      {"letters up to z count 10 to 35", kFuncF + code("000g00", "A"), header("_f", "000g00") + code_out("000g00", "A"),
       summary("_f", "1000", "0002")},
      {"a blank in the column gives 0", kFuncF + code("00 1 2", "A"), header("_f", "00 1 2") + code_out("00 1 2", "A"),
       summary("_f", "0000", "0002")},
      {"code before any block goes to ParseEnter, never summarised", code("000005", "A") + kFuncF + code("000006", "B"),
       header("ParseEnter", "000005") + code_out("000005", "A") + header("_f", "000006") + code_out("000006", "B"),
       summary("_f", "0006", "0002")},
      {"empty blocks are left out; equal names stay separate",
       kFuncF + code("000001", "A") + "\tfunc._e\t.code\r\n" + kFuncF + code("000002", "B"),
       header("_f", "000001") + code_out("000001", "A") + header("_f", "000002") + code_out("000002", "B"),
       summary("_f", "0001", "0002") + summary("_f", "0002", "0002")},
  });
  // A code line shorter than the address column keeps its line end in the
  // address text, which the header writes as CR LF.
  EXPECT_EQ(convert_done(std::string(kInclude) + "00\r\n"),
            full("Addr_ParseEnter\t.org\t0x00\r\n\r\nEnter_ParseEnter\r\n\t\t;0x00\r\n", ""));
  // Five characters and the line end fill the column; the comment still
  // drops the line end.
  EXPECT_EQ(convert_done(std::string(kInclude) + "00123\r\n"),
            full("Addr_ParseEnter\t.org\t0x00123\r\n\r\nEnter_ParseEnter\r\n\t\t;0x00123\r\n", ""));
}

// Before the include line only `.radix` lines are written (leading blanks become one space); code
// lines there produce no header.
TEST(Convert, HeaderPhase) {
  struct Case {
    const char* name;
    std::string listing, output;
  };
  // "\t.radix hex" has no line end in the listing yet gains CR LF in the output. `.radix dec
  // .include` keeps the header phase going, while `.INCLUDE` ends it. After that the `.radix oct`
  // line is dropped like any other body line.
  const Case cases[] = {
      {"empty listing", "", std::string(kLeadIn) + std::string(kEnd)},
      {"no include: lead-in, radix lines, end", "x\r\n  .radix dec\r\n" + code("000001", "A") + "\t.radix hex",
       std::string(kLeadIn) + " .radix dec\r\n .radix hex\r\n" + std::string(kEnd)},
      {"radix with include counts as radix; .INCLUDE ends the header",
       "\t.radix dec .include\r\n" + code("000001", "A") + "  .INCLUDE x.inc\r\n\t.radix oct\r\n" + code("000002", "B"),
       std::string(kLeadIn) + " .radix dec .include\r\n .INCLUDE x.inc\r\n" + header("ParseEnter", "000002") +
           code_out("000002", "B") + std::string(kEnd)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert_done(c.listing), c.output);
  }
}

TEST(Convert, DotCodeAsLastLineIsAFormatErrorKeepingTheOutput) {
  // The error comes whether or not the last `.code` has a line end.
  for (const char* last : {"\t.code\r\n", "\t.code"}) {
    const TextConversion result =
        convert_text(std::string(kInclude) + kFuncF + code("000010", "NOP") + "\t.code\r\n_x\r\n" + last);
    EXPECT_EQ(result.status, StreamStatus::format_error);
    // The kept output stops after the last code line: no `.end` and no summaries.
    EXPECT_EQ(result.output, std::string(kLeadIn) + std::string(kIncludeOut) + header("_f", "000010") +
                                 code_out("000010", "NOP"));
  }
}

TEST(Convert, ConfigSkipRunsPastTheEnd) {
  // `.config` wants to skip two lines but only one remains; this still counts as done.
  EXPECT_EQ(convert_done(std::string(kInclude) + kFuncF + code("000010", "NOP") + "\t.config\r\nx\r\n"),
            full(header("_f", "000010") + code_out("000010", "NOP"), summary("_f", "0010", "0002")));
}

TEST(Convert, LastLineWithoutEndIsWrittenWithoutOne) {
  // A body line without a line end stays without one. A `.radix` line in the header phase gains
  // one instead (see HeaderPhase).
  EXPECT_EQ(convert_done(std::string(kInclude) + kFuncF + code("000010", "NOP") + "\tBANKSEL\t_x"),
            full(header("_f", "000010") + code_out("000010", "NOP") + "; \tBANKSEL\t_x", summary("_f", "0010", "0002")));
}

TEST(Convert, NulBytesAreOrdinaryBytes) {
  const std::string nul("\0", 1);
  // NUL bytes go through block names, instructions and BANKSEL lines unchanged, so line handling
  // never stops at a zero byte.
  EXPECT_EQ(convert_done(std::string(kInclude) + "\tfunc._f" + nul + "g\t.code\r\n" + code("000010", "N" + nul + "P") +
                         "\tBANKSEL\t_x" + nul + "y\r\n"),
            full(header("_f" + nul + "g", "000010") + code_out("000010", "N" + nul + "P") + "; \tBANKSEL\t_x" + nul + "y\r\n",
                 summary("_f" + nul + "g", "0010", "0002")));
}

TEST(Convert, LineOf5000CharactersIsTwoLines) {
  // The second piece starts exactly at character 4095 with a code line of its own.
  std::string first = "000100  3001  " + std::string(4094 - 14, 'x');
  // 17 characters plus 889 blanks make 906, so the two pieces add up to 5000 bytes.
  std::string second = "000200  3002  NOP" + std::string(906 - 17, ' ');
  ASSERT_EQ(first.size() + second.size(), 5000u);
  // 24 x's, ';', then 4055 x's: 4080 characters, the same length as the instruction.
  const std::string instruction = std::string(24, 'x') + ";" + std::string(4080 - 25, 'x');
  EXPECT_EQ(convert_done(std::string(kInclude) + kFuncF + first + second + "\r\n"),
            full(header("_f", "000100") + code_out("000100", instruction) +
                     code_out("000200", "NOP" + std::string(21, ' ') + ";" + std::string(906 - 17 + 3 - 25, ' ')),
                 summary("_f", "0100", "0004")));
}

TEST(Convert, SummaryBeyondItsMemoryGoesThroughATemporaryFile) {
  std::string listing(kInclude);
  // Each summary line is 33 bytes, so 300 blocks need about 9900 bytes against a 64-byte memory
  // limit.
  for (int i = 0; i < 300; ++i) listing += kFuncF + code("000010", "NOP");
  StreamOptions tiny;
  tiny.summary_memory = 64;
  tiny.read_buffer = ListingReader::MIN_BUFFER;
  tiny.write_buffer = 100;
  const TextConversion spilled = convert_text(listing, tiny);
  EXPECT_EQ(spilled.status, StreamStatus::done);
  // Spilling must not change a single byte of the output.
  EXPECT_EQ(spilled.output, convert_done(listing));
}

class FailingSink : public ByteSink {
 public:
  bool write(const char*, size_t) override { return false; }
};

// Takes the first `good` writes, fails the next one and counts any write after it.
class SinkFailingAfter : public ByteSink {
 public:
  explicit SinkFailingAfter(int good) : good_(good) {}
  bool write(const char* data, size_t size) override {
    ++calls;
    // Once `good` writes have succeeded every later call fails, and it is still counted, so a
    // write after the failure shows up in `calls`.
    if (calls > good_) return false;
    bytes.append(data, size);
    return true;
  }
  int calls = 0;
  std::string bytes;

 private:
  int good_;
};

TEST(Convert, FailedWriteBehindIsReportedAndEndsTheOutput) {
  std::string listing = std::string(kInclude) + kFuncF;
  // Each output line "NOP\t\t;0x000010\r\n" is 16 bytes, about 320000 bytes in all, enough to fill
  // many 4096-byte buffers.
  for (int i = 0; i < 20000; ++i) listing += code("000010", "NOP");
  const std::string whole = convert_done(listing);
  for (int good : {0, 1, 3}) {
    SCOPED_TRACE(good);
    MemorySource source(listing);
    ListingReader reader(source);
    SinkFailingAfter sink(good);
    StreamOptions options;
    options.write_buffer = 4096;  // raised to the smallest the output takes
    options.write_behind = true;
    EXPECT_EQ(convert_stream(reader, sink, options), StreamStatus::write_failed);
    // After a failed write the write-behind thread makes no further call to the sink.
    EXPECT_EQ(sink.calls, good + 1) << "no write after the failed one";
    // What did reach the sink must be an unchanged prefix of the full output.
    EXPECT_EQ(sink.bytes, whole.substr(0, sink.bytes.size()));
  }
  // All of the output in one buffer: its only write, at the end, fails.
  StreamOptions options;
  // About 320000 bytes fit in the default 1 MiB write buffer, so the failing write is the final
  // flush.
  options.write_behind = true;
  MemorySource source(listing);
  ListingReader reader(source);
  SinkFailingAfter sink(0);
  EXPECT_EQ(convert_stream(reader, sink, options), StreamStatus::write_failed);
}

TEST(Convert, SinkAndSourceFailuresAreReported) {
  const std::string listing = std::string(kInclude) + kFuncF + code("000010", "NOP");
  MemorySource source(listing);
  ListingReader reader(source);
  FailingSink sink;
  EXPECT_EQ(convert_stream(reader, sink), StreamStatus::write_failed);

  class Broken : public ByteSource {
   public:
    // A negative count is how a source reports failure; the conversion must report read_failed,
    // not done.
    std::ptrdiff_t read(char*, size_t) override { return -1; }
  } broken;
  ListingReader broken_reader(broken);
  StringSink out;
  EXPECT_EQ(convert_stream(broken_reader, out), StreamStatus::read_failed);
}

// ---- Paths --------------------------------------------------------------------------

TEST(Paths, ListingNames) {
  // Only the exact bytes "lst" or "LST" at the very end count: mixed case and a trailing blank
  // fail, and "lst" alone passes.
  const std::pair<const char*, bool> cases[] = {
      {"prog.lst", true}, {"proglst", true}, {"PROG.LST", true}, {"lst", true}, {"prog.Lst", false},
      {"prog.lsT", false}, {"", false},    {"ls", false},        {"prog.lst ", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(is_listing_name(path), ok) << path;
}

TEST(Paths, OutputNames) {
  struct Case {
    PathStyle style;
    const char* listing;
    const char* output;
  };
  // Only the file name's last '.' starts the extension: dots in folder names are ignored ("a.b"),
  // and ".lst" leaves an empty base name.
  const Case cases[] = {
      {PathStyle::windows, "C:\\a\\prog.lst", "C:\\a\\prog_lst2asm.asm"},
      {PathStyle::windows, "C:\\a\\proglst", "C:\\a\\proglst_lst2asm.asm"},
      {PathStyle::windows, "D:\\work\\main.lst", "D:\\work\\main_lst2asm.asm"},
      {PathStyle::windows, "C:prog.lst", "C:prog_lst2asm.asm"},
      {PathStyle::windows, "C:\\a.b\\proglst", "C:\\a.b\\proglst_lst2asm.asm"},
      {PathStyle::windows, "c:/x/y.z.lst", "c:/x/y.z_lst2asm.asm"},
      {PathStyle::windows, "C:\\\x95\\x.lst", "C:\\\x95\\x_lst2asm.asm"},  // 0x95 0x5C is one character
      {PathStyle::posix, "/a/prog.lst", "/a/prog_lst2asm.asm"},
      {PathStyle::posix, "proglst", "proglst_lst2asm.asm"},
      {PathStyle::posix, "a\\prog.lst", "a\\prog_lst2asm.asm"},
      {PathStyle::posix, "/x.d/lst", "/x.d/lst_lst2asm.asm"},
      {PathStyle::posix, ".lst", "_lst2asm.asm"},
  };
  for (const Case& c : cases) EXPECT_EQ(output_path_for(c.listing, c.style), c.output) << c.listing;
}

// ---- Files --------------------------------------------------------------------------

class ConvertFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = m16::testing::makeTempDir("tarnwick_test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    // Errors are ignored so that a failed cleanup does not fail the test.
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void write(const std::string& path, const std::string& bytes) {
    // Binary mode keeps CR LF exactly as given.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

const std::string kListing = std::string(kInclude) + kFuncF + code("000010", "NOP");

TEST_F(ConvertFile, ConvertsAndOverwrites) {
  write(path("prog.lst"), kListing);
  // A longer output already in place must be replaced completely; the comparison below fails if
  // any of its bytes remain.
  write(path("prog_lst2asm.asm"), std::string(100000, 'j'));
  uint64_t seen = 0, total = 0;
  ConvertOptions options;
  options.progress = [&](uint64_t done, uint64_t size) {
    seen = done;
    total = size;
  };
  const ConversionResult result = convert_listing(path("prog.lst"), options);
  EXPECT_EQ(result.outcome, Outcome::done);
  EXPECT_EQ(result.output_path, path("prog_lst2asm.asm"));
  EXPECT_EQ(read(result.output_path), convert_done(kListing));
  // The last progress call reports every listing byte read, and the size is known for a regular
  // file.
  EXPECT_EQ(seen, kListing.size());
  EXPECT_EQ(total, kListing.size());
  EXPECT_EQ(outcome_message(result, TextEncoding::utf8), "已完成项目的纯汇编化");
  EXPECT_EQ(outcome_message(result, TextEncoding::gbk), text::done);
}

TEST_F(ConvertFile, InvalidNamesCreateNothing) {
  for (const char* name : {"prog.Lst", "prog.txt"}) {
    write(path(name), kListing);
    const ConversionResult result = convert_listing(path(name));
    EXPECT_EQ(result.outcome, Outcome::invalid_file);
    EXPECT_TRUE(result.output_path.empty());
  }
  EXPECT_EQ(convert_listing("").outcome, Outcome::invalid_file);
  // Only the two listings exist, so no output was created for either invalid name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  EXPECT_EQ(outcome_message(convert_listing(""), TextEncoding::utf8), "无效文件");
}

TEST_F(ConvertFile, NameWithoutDotIsAccepted) {
  write(path("proglst"), kListing);
  const ConversionResult result = convert_listing(path("proglst"));
  EXPECT_EQ(result.outcome, Outcome::done);
  EXPECT_TRUE(fs::exists(path("proglst_lst2asm.asm")));
}

TEST_F(ConvertFile, FormatErrorKeepsThePartialOutput) {
  write(path("bad.lst"), kListing + "\t.code\r\n");
  const ConversionResult result = convert_listing(path("bad.lst"));
  EXPECT_EQ(result.outcome, Outcome::format_error);
  EXPECT_EQ(read(path("bad_lst2asm.asm")), convert_text(kListing + "\t.code\r\n").output);
  EXPECT_EQ(outcome_message(result, TextEncoding::utf8), "文件格式内容异常");
}

TEST_F(ConvertFile, IoFailuresNameTheFileAndTheReason) {
  // Missing listing: nothing created.
  ConversionResult result = convert_listing(path("missing.lst"));
  EXPECT_EQ(result.outcome, Outcome::io_failure);
  EXPECT_EQ(result.io_step, IoStep::open_listing);
  // The output path is filled in from the name alone, before the listing is opened.
  EXPECT_EQ(result.output_path, path("missing_lst2asm.asm"));
  EXPECT_EQ(outcome_message(result, TextEncoding::utf8),
            "cannot open the listing \"" + path("missing.lst") + "\": No such file or directory");
  EXPECT_FALSE(fs::exists(result.output_path));

  // A folder whose name ends in "lst" opens but cannot be read: nothing created.
  fs::create_directory(path("folderlst"));
  result = convert_listing(path("folderlst"));
  // Opening a folder succeeds; reading it fails, and this happens before any output is created.
  EXPECT_EQ(result.io_step, IoStep::read_listing);
  EXPECT_FALSE(fs::exists(result.output_path));

  // The output's place is taken by a folder.
  write(path("prog.lst"), kListing);
  fs::create_directory(path("prog_lst2asm.asm"));
  result = convert_listing(path("prog.lst"));
  EXPECT_EQ(result.io_step, IoStep::create_output);
  EXPECT_EQ(result.io_path, path("prog_lst2asm.asm"));
  EXPECT_NE(outcome_message(result, TextEncoding::utf8).find("Is a directory"), std::string::npos);
}

TEST_F(ConvertFile, FullDiskIsNotReportedAsDone) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string big = kListing;
  for (int i = 0; i < 20000; ++i) big += code("000011", "NOP");
  // The small listing's output fits one buffer, so the failure shows only when the file is closed;
  // the big one fails during a write.
  for (const std::string& listing : {kListing, big}) {  // fails at close, and while writing
    write(path("full.lst"), listing);
    fs::remove(path("full_lst2asm.asm"));
    // Writes to /dev/full fail with "No space left on device", standing in for a full disk.
    fs::create_symlink("/dev/full", path("full_lst2asm.asm"));
    const ConversionResult result = convert_listing(path("full.lst"));
    EXPECT_EQ(result.outcome, Outcome::io_failure);
    EXPECT_EQ(result.io_step, IoStep::write_output);
    EXPECT_NE(outcome_message(result, TextEncoding::utf8).find("No space left on device"), std::string::npos);
  }
}

TEST_F(ConvertFile, LongPathsAndSpilledSummaries) {
  fs::path deep = dir_;
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string listing_path = (deep / "prog.lst").string();
  // More than 300 characters, so path handling must not be limited to short paths.
  ASSERT_GT(listing_path.size(), 300u);
  std::string listing(kInclude);
  for (int i = 0; i < 50; ++i) listing += kFuncF + code("000010", "NOP");
  write(listing_path, listing);
  ConvertOptions options;
  // 32 bytes is less than one summary line, so the temporary file is used in the file-level path
  // as well.
  options.summary_memory = 32;
  const ConversionResult result = convert_listing(listing_path, options);
  EXPECT_EQ(result.outcome, Outcome::done);
  EXPECT_EQ(read(result.output_path), convert_done(listing));
}

}  // namespace
}  // namespace tarnwick
