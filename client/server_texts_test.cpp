// The server's texts in plain words.
#include "client/server_texts.h"

#include <gtest/gtest.h>

namespace icdclient {
namespace {

// Each case pairs a raw server line with its expected kind and wording. Addresses come out as four
// hex digits whatever their raw form, so "0000" reads as 0x0000 and "0x20" as 0x0020. A trailing
// line end or the console's full stop after the text still matches.
TEST(ServerTexts, KnownTextsInPlainWords) {
  struct Case {
    const char* line;
    ServerTextKind kind;
    const char* plain;
  } const cases[] = {
      {"Target Halt By Bread Point or Spring.", ServerTextKind::Progress, "target halted at a breakpoint"},
      {"Step Into Finsih.\n", ServerTextKind::Progress, "step into done"},
      {"Run Watch Find an Exception 0x0012-0x0040\xA1\xA3", ServerTextKind::Notice,
       "the target stopped at 0x0040, where the instruction at the breakpoint 0x0012 cannot lead"},
      {"Step but an exception,Message: 0000-0x1a2b.", ServerTextKind::Notice,
       "the step from 0x0000 ended at 0x1a2b, where that instruction cannot lead"},
      {"Break Point or Paused By spring(low clk signal):0010-0013", ServerTextKind::Notice,
       "stepping out from 0x0010 meets the breakpoint at 0x0013 first: running to it"},
      {"Debugger Buy,no responsion!", ServerTextKind::Fatal, "the ICD never reported the target halted"},
      {"flush SFR(BANK 3) failed!", ServerTextKind::Fatal, "the ICD failed to read the target's memory (SFR(BANK 3))"},
      {"read chip(0x20-0x2f) failed!", ServerTextKind::Fatal,
       "the ICD failed to read data memory from 0x0020 to 0x002f"},
  };
  // ASSERT_TRUE ends the test at the first line with no plain form, before plain is dereferenced
  // below; each message carries the raw line to show which case failed.
  for (const Case& c : cases) {
    const std::optional<PlainText> plain = plainServerText(c.line);
    ASSERT_TRUE(plain) << c.line;
    EXPECT_EQ(plain->kind, c.kind) << c.line;
    EXPECT_EQ(plain->text, c.plain);
  }
}

// Unknown lines, a truncated known text, malformed addresses, extra text after a known one and the
// empty line must all yield no plain form rather than a partial guess.
TEST(ServerTexts, OtherLinesAreNotGuessedAt) {
  for (const char* line :
       {"ICD found on /dev/pts/3.", "Target Halt By Bread Point", "Run Watch Find an Exception zz-0x1",
        "Step but an exception,Message: 0x0010-0x0011. and more", ""}) {
    EXPECT_FALSE(plainServerText(line)) << line;
  }
}

// Printable ASCII passes unchanged and the console's full stops become UTF-8; a control byte and a
// high byte come out as \xHH with upper-case hex digits.
TEST(ServerTexts, ReadableOriginals) {
  EXPECT_EQ(readableServerText("PCL operation JMP Error: 0x0001-0x0002\xA1\xA3\xA1\xA3"),
            "PCL operation JMP Error: 0x0001-0x0002\xE3\x80\x82\xE3\x80\x82");
  EXPECT_EQ(readableServerText("a\x01z\xFF"), "a\\x01z\\xFF");
}

}  // namespace
}  // namespace icdclient
