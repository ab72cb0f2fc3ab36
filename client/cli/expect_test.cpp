// What `expect` lines mean, and the JUnit report's text.
#include <gtest/gtest.h>

#include "client/cli/expect.h"
#include "client/cli/junit.h"

namespace icdclient {
namespace {

// One row of the parse table. When ok is false only the acceptance and a non-empty error are
// checked; Reason rows check only the kind, and the reason words are checked after the loop.
struct ExpectLine {
  const char* text;
  bool ok;
  Expectation::Kind kind;
  const char* expression;  // Compare: EXPR; Stop: FILE
  const char* op;
  int64_t value;  // Compare: VALUE; Stop: LINE
};

TEST(Expect, ParsesItsThreeForms) {
  using K = Expectation::Kind;
  // Traced: "*0x20 >= 0b101" gives 5 because 0b101 is binary; "lamp < 'A'" gives 65, the
  // character's code; "a < b == 1" keeps "a < b" as the expression because the split falls at the
  // last operator. A rejected row's kind is left at Compare, which nothing reads.
  const ExpectLine lines[] = {
      {"laps == 3", true, K::Compare, "laps", "==", 3},
      {"laps==3", true, K::Compare, "laps", "==", 3},
      {"seen[2] != 0x1f", true, K::Compare, "seen[2]", "!=", 0x1f},
      {"$r0 <= -1", true, K::Compare, "$r0", "<=", -1},
      {"*0x20 >= 0b101", true, K::Compare, "*0x20", ">=", 5},
      {"lamp < 'A'", true, K::Compare, "lamp", "<", 65},
      {"c == '>'", true, K::Compare, "c", "==", '>'},          // an operator inside a character
      {"c == '\\''", true, K::Compare, "c", "==", '\''},
      {"c > '\\x7f'", true, K::Compare, "c", ">", 0x7f},
      {"a < b == 1", true, K::Compare, "a < b", "==", 1},       // VALUE stands right of the last operator
      {"stop main.c:44", true, K::Stop, "main.c", "", 44},
      {"stop 44", true, K::Stop, "", "", 44},
      {"reason breakpoint", true, K::Reason, "", "", 0},
      {"reason stepover", true, K::Reason, "", "", 0},
      {"laps == three", false, K::Compare, "", "", 0},
      {"laps ==", false, K::Compare, "", "", 0},
      {"== 3", false, K::Compare, "", "", 0},
      {"laps == 'AB'", false, K::Compare, "", "", 0},
      {"stop main.c:", false, K::Compare, "", "", 0},
      {"reason sleeping", false, K::Compare, "", "", 0},
      {"laps", false, K::Compare, "", "", 0},
      {"", false, K::Compare, "", "", 0},
  };
  for (const ExpectLine& l : lines) {
    Expectation e;
    std::string error;
    // ASSERT_EQ ends the whole test at the first row whose acceptance differs, printing the row's
    // text and the parser's error.
    ASSERT_EQ(parseExpectation(l.text, e, error), l.ok) << l.text << ": " << error;
    if (!l.ok) {
      // A rejected line must always come with a reason; the fields of e are not looked at then.
      EXPECT_FALSE(error.empty()) << l.text;
      continue;
    }
    EXPECT_EQ(e.kind, l.kind) << l.text;
    if (l.kind == K::Compare) {
      EXPECT_EQ(e.expression, l.expression) << l.text;
      EXPECT_EQ(e.op, l.op) << l.text;
      EXPECT_EQ(e.value, l.value) << l.text;
    } else if (l.kind == K::Stop) {
      EXPECT_EQ(e.file, l.expression) << l.text;
      EXPECT_EQ(e.line, l.value) << l.text;
    }
  }
  // The reason word and the Reason value need not match by name: "halted" gives Reason::Client,
  // and "next" gives Reason::StepOver, like "stepover" in the table.
  Expectation e;
  std::string error;
  ASSERT_TRUE(parseExpectation("reason halted", e, error));
  EXPECT_EQ(e.reason, Reason::Client);
  ASSERT_TRUE(parseExpectation("reason next", e, error));
  EXPECT_EQ(e.reason, Reason::StepOver);
}

TEST(Junit, EscapesWhatXmlCannotHoldAsIs) {
  // The five characters XML reserves become their named entities, both in attribute values and in
  // text.
  EXPECT_EQ(xmlEscape("a<b && c>\"d\" 'e'"), "a&lt;b &amp;&amp; c&gt;&quot;d&quot; &apos;e&apos;");
  // Tab and newline become numeric character references, so an attribute value keeps them instead
  // of having them normalised to spaces.
  EXPECT_EQ(xmlEscape("tab\tline\n"), "tab&#9;line&#10;");
  // Other control bytes, 0x7f included, come out as backslash-x text, since XML 1.0 cannot hold
  // them even as references; the literal's length, 7 bytes, is given to the constructor.
  EXPECT_EQ(xmlEscape(std::string("\x01\x1b[31m\x7f", 7)), "\\x01\\x1b[31m\\x7f");
  // Well-formed multi-byte UTF-8 passes unchanged. In the next check each byte that cannot belong
  // to a valid sequence becomes its own U+FFFD: the cut two-byte start gives two, the overlong
  // pair two, and the surrogate's three bytes three.
  EXPECT_EQ(xmlEscape("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");  // UTF-8 stays
  // Bytes that are no UTF-8 (a lone continuation, a cut sequence, an overlong
  // form, a surrogate) become U+FFFD.
  EXPECT_EQ(xmlEscape("\x80|\xE2\x82|\xC0\xAF|\xED\xA0\x80"),
            "\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Junit, OneSuitePerScriptOneCasePerTest) {
  // Three cases: one that passes, one failure, and one whose CaseFailure ends in true and is
  // reported as an error rather than a failure.
  SuiteResult suite;
  suite.script = "tests/lamp.icd";
  suite.timestamp = "2024-01-02T03:04:05";
  suite.seconds = 1.5;
  suite.cases.push_back(CaseResult{"one lap", 3, 0.25, std::nullopt, ""});
  suite.cases.push_back(CaseResult{"a <lap>", 9, 0.5,
                                   CaseFailure{"tests/lamp.icd:12", "expect failed: laps == 3 (laps is 2)", false},
                                   "stopped at main.c:43\n"});
  suite.cases.push_back(CaseResult{"typo", 20, 0, CaseFailure{"tests/lamp.icd:21", "unknown command 'rnu'", true}, ""});
  // Traced: classname is the script's base name without directory or extension, "lamp"; a message
  // is location, ": " and text; times get three decimals, so 0 prints as "0.000"; a passing case
  // closes itself; captured output escapes its newline as &#10;.
  EXPECT_EQ(junitReport({suite}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"icdclient\" tests=\"3\" failures=\"1\" errors=\"1\" time=\"1.500\">\n"
            "  <testsuite name=\"tests/lamp.icd\" tests=\"3\" failures=\"1\" errors=\"1\" skipped=\"0\" time=\"1.500\" "
            "timestamp=\"2024-01-02T03:04:05\" file=\"tests/lamp.icd\">\n"
            "    <testcase name=\"one lap\" classname=\"lamp\" file=\"tests/lamp.icd\" line=\"3\" time=\"0.250\"/>\n"
            "    <testcase name=\"a &lt;lap&gt;\" classname=\"lamp\" file=\"tests/lamp.icd\" line=\"9\" time=\"0.500\">\n"
            "      <failure message=\"tests/lamp.icd:12: expect failed: laps == 3 (laps is 2)\" type=\"failure\">"
            "tests/lamp.icd:12: expect failed: laps == 3 (laps is 2)</failure>\n"
            "      <system-out>stopped at main.c:43&#10;</system-out>\n"
            "    </testcase>\n"
            "    <testcase name=\"typo\" classname=\"lamp\" file=\"tests/lamp.icd\" line=\"20\" time=\"0.000\">\n"
            "      <error message=\"tests/lamp.icd:21: unknown command &apos;rnu&apos;\" type=\"error\">"
            "tests/lamp.icd:21: unknown command &apos;rnu&apos;</error>\n"
            "    </testcase>\n"
            "  </testsuite>\n"
            "</testsuites>\n");
}

}  // namespace
}  // namespace icdclient
