/*
 * Tests each reply parser on well-formed replies, on the unknown-command and ng replies, and on a
 * table of malformed replies. Each malformed reply must be refused through parseReply with a
 * non-empty reason. The last two tests check that excerpt and printable escape control bytes, C1
 * controls and broken UTF-8, while leaving printable ASCII and well-formed UTF-8 as they are.
 */
#include "client/replies.h"

#include <gtest/gtest.h>

namespace icdclient {
namespace {

TEST(Replies, OkAndNg) {
  EXPECT_TRUE(*parseOkOrNg("ok\n"));
  EXPECT_FALSE(*parseOkOrNg("ng\n"));
  // Each of these differs from the exact three-byte reply: no line end, upper case, an extra line
  // end, empty text, or another word.
  for (const char* bad : {"ok", "OK\n", "ok\n\n", "", "okay\n"}) {
    EXPECT_FALSE(parseOkOrNg(bad)) << bad;
  }
  // The unknown-command text gets its own message here, and "ng\n" given to a listing parser gets
  // the refusal message instead of a malformed one.
  const Parsed<bool> unknown = parseOkOrNg(kUnknownCommandReply);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "the server does not know the command");
  EXPECT_EQ(parseRamListing("ng\n").error(), "the server refused the command (ng)");
}

TEST(Replies, RamListing) {
  // 0x1ff|0x12c shows a value wider than a byte, and 0xffffffff is the largest value that fits in
  // 32 bits.
  const auto cells = parseRamListing("RAM$0x0|0x0$0x1|0xff$0x1ff|0x12c$0x2|0xffffffff$\n");
  ASSERT_TRUE(cells) << cells.error();
  EXPECT_EQ(*cells, (std::vector<MemoryCell>{{0, 0}, {1, 0xff}, {0x1ff, 0x12c}, {2, 0xffffffff}}));
  // An empty listing is a success with no cells, not an error.
  EXPECT_TRUE(parseRamListing("RAM$\n")->empty());
}

TEST(Replies, EepromListings) {
  // The address 1000 has four digits, so three is a minimum rather than a fixed width.
  const auto wide = parseEepromListing("EEPROM$010|1234$011|ABCD$1000|FFFF$\n", false);
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(*wide, (std::vector<MemoryCell>{{0x10, 0x1234}, {0x11, 0xabcd}, {0x1000, 0xffff}}));
  // The narrow listing accepts the four-digit word 1234, so two digits is only a minimum.
  const auto narrow = parseEepromListing("DEE$000|00$001|1234$\n", true);
  ASSERT_TRUE(narrow) << narrow.error();
  EXPECT_EQ(*narrow, (std::vector<MemoryCell>{{0, 0}, {1, 0x1234}}));
}

TEST(Replies, Registers) {
  // In the program-counter form, full stays false and r, psw and pch keep their zeros.
  const auto pc = parseRegisters("regs$PC|01a4\n", true);
  ASSERT_TRUE(pc) << pc.error();
  EXPECT_EQ(pc->pc, 0x1a4u);
  EXPECT_FALSE(pc->full);
  const auto all =
      parseRegisters("regs$PC|1fff$R0|00$R1|01$R2|02$R3|03$R4|04$R5|05$R6|06$R7|ff$PSW|03$PCH|1f\n", false);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->pc, 0x1fffu);
  EXPECT_TRUE(all->full);
  EXPECT_EQ(all->r[7], 0xffu);
  EXPECT_EQ(all->psw, 3u);
  EXPECT_EQ(all->pch, 0x1fu);
}

TEST(Replies, VariableAndPosition) {
  const auto v = parseVariable("G${counter| |0x20|5}\n");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(*v, (WatchedVariable{true, "counter", 0x20, 5}));
  const auto odd = parseVariable("G${a|b}c| |0x1ff|-1}\n");
  ASSERT_TRUE(odd) << "a name holding the separators is read from the right";
  EXPECT_EQ(odd->name, "a|b}c");
  EXPECT_EQ(odd->value, -1);
  // No variable is a success with found false.
  EXPECT_FALSE(parseVariable("novariable\n")->found);

  const auto p = parsePosition("main.c$l_12$\n");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, (Position{"main.c", 12}));
  // The last "$l_" marks the line number.
  EXPECT_EQ(parsePosition("my$l_file.c$l_7$\n")->file, "my$l_file.c");
  EXPECT_EQ(*parseFile("main.c$\n"), "main.c");
}

TEST(Replies, ParseReplyPicksTheForm) {
  const auto ram = parseReply(ReplyKind::Ram, "RAM$0x5|0x6$\n");
  ASSERT_TRUE(ram);
  EXPECT_EQ(std::get<std::vector<MemoryCell>>(*ram).size(), 1u);
  // A reply of the wrong form is refused, not read as some other form.
  EXPECT_FALSE(parseReply(ReplyKind::Pc, "RAM$0x5|0x6$\n"));
}

struct Malformed {
  ReplyKind kind;
  const char* text;
};

class MalformedReply : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedReply, IsRefusedWithAReason) {
  const auto parsed = parseReply(GetParam().kind, GetParam().text);
  EXPECT_FALSE(parsed);
  EXPECT_FALSE(parsed.error().empty());
}

// The cases cover line ends, closing '$', letter case, digit counts, register order, missing
// fields, text after the reply and the wrong head word. The last case shows that even the ok/ng
// parser refuses the unknown-command reply.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedReply,
    ::testing::Values(
        Malformed{ReplyKind::Ram, "RAM$0x0|0x0$"},                 // no line end
        Malformed{ReplyKind::Ram, "RAM$0x0|0x0\n"},                // item not closed
        Malformed{ReplyKind::Ram, "RAM$0X0|0x0$\n"},               // upper-case prefix
        Malformed{ReplyKind::Ram, "RAM$0x|0x0$\n"},                // no digits
        Malformed{ReplyKind::Ram, "RAM$0x1FF|0x0$\n"},             // upper-case digits
        Malformed{ReplyKind::Ram, "RAM$0x100000000|0x0$\n"},       // wider than 32 bits
        Malformed{ReplyKind::Ram, "RAM$0x0|0x0$\nRAM$\n"},         // text after the line end
        Malformed{ReplyKind::Ram, "ram$\n"},
        Malformed{ReplyKind::Eeprom, "EEPROM$10|1234$\n"},         // address below 3 digits
        Malformed{ReplyKind::Eeprom, "EEPROM$010|123$\n"},         // word below 4 digits
        Malformed{ReplyKind::Eeprom, "EEPROM$010|abcd$\n"},        // lower case
        Malformed{ReplyKind::Eeprom, "DEE$010|12$\n"},             // the other head
        Malformed{ReplyKind::DataEeprom, "DEE$010|1$\n"},
        Malformed{ReplyKind::Pc, "regs$PC|1a4\n"},                 // below 4 digits
        Malformed{ReplyKind::Pc, "regs$PC|01a4$R0|00\n"},
        Malformed{ReplyKind::Registers, "regs$PC|01a4\n"},
        Malformed{ReplyKind::Registers, "regs$PC|01a4$R0|00$R1|01$R2|02$R3|03$R4|04$R5|05$R6|06$R7|ff$PSW|03\n"},
        Malformed{ReplyKind::Registers, "regs$PC|01a4$R1|00$R0|01$R2|02$R3|03$R4|04$R5|05$R6|06$R7|ff$PSW|03$PCH|00\n"},
        Malformed{ReplyKind::Variable, "G${x| |0x20|}\n"},
        Malformed{ReplyKind::Variable, "G${x| |20|5}\n"},
        Malformed{ReplyKind::Variable, "G${x|0x20|5}\n"},
        Malformed{ReplyKind::Variable, "G${x| |0x20|99999999999}\n"},
        Malformed{ReplyKind::Variable, "G$}\n"},
        Malformed{ReplyKind::Variable, "novariable"},
        Malformed{ReplyKind::Position, "main.c$l_$\n"},
        Malformed{ReplyKind::Position, "main.c$12$\n"},
        Malformed{ReplyKind::Position, "main.c$l_12\n"},
        Malformed{ReplyKind::Position, "ma\nin.c$l_12$\n"},
        Malformed{ReplyKind::File, "main.c\n"},
        Malformed{ReplyKind::File, "ma\nin.c$\n"},
        Malformed{ReplyKind::OkOrNg, "Warning: it is not a valid debug command, please check to the debugger help manuls\n"}));

TEST(Replies, ExcerptEscapesAndCuts) {
  EXPECT_EQ(excerpt("ok\n"), "ok\\n");
  EXPECT_EQ(excerpt(std::string("a\x01", 2)), "a\\x01");
  // A cut at 10 keeps exactly ten characters and then adds "...".
  EXPECT_EQ(excerpt(std::string(100, 'x'), 10), std::string(10, 'x') + "...");
}

TEST(Replies, PrintableEscapesWhatATerminalWouldActOn) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"main.c", "main.c"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},      // ESC and BEL
      {"a\x7f", "a\\x7f"},                               // DEL
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},                // C1 CSI, as UTF-8
      {"\x9b" "31m", "\\x9b31m"},                         // C1 CSI, a lone byte
      {"\xc3\xa9t\xc3\xa9.c", "\xc3\xa9t\xc3\xa9.c"},       // well-formed UTF-8 stays
      {"\xe4\xb8\xad\xf0\x9f\x98\x80", "\xe4\xb8\xad\xf0\x9f\x98\x80"},
      {"\xc0\xaf", "\\xc0\\xaf"},                         // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},       // past U+10FFFF
      {"\xe4\xb8", "\\xe4\\xb8"},                         // cut short
      {"\xa1\xa3", "\\xa1\\xa3"},                         // GBK, not UTF-8
  };
  // The failure message is itself an excerpt, so a failing case prints escaped bytes instead of
  // acting on the terminal.
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.text), c.shown) << excerpt(c.text);
  }
}

}  // namespace
}  // namespace icdclient
