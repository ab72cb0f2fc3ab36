/*
 * These tests exercise the command-line verbs without a target. One table builds a request from
 * typed words for each case and compares the command line composeCommand makes, or checks that the
 * verb refuses with an error. Further tests cover parseBreakTarget on each place form, findVerb's
 * lookup of names, aliases and gdb spellings, and parseNumber and parseVolts on good and bad text.
 * A Session is built on a default Connection and an Output that drops everything, so only the
 * build step is under test.
 */
#include "client/cli/verbs.h"

#include <gtest/gtest.h>

#include "client/cli/session.h"

namespace icdclient {
namespace {

// Output that discards both lines and errors, so a Session can be built in a test without printing
// anything.
class NoOutput : public Output {
 public:
  void line(const std::string&) override {}
  void error(const std::string&) override {}
};

struct BuildCase {
  const char* input;
  // A null line means the case expects build to return false and to leave a non-empty error.
  const char* line;  // the command line sent; nullptr: refused
};

class VerbBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(VerbBuild, TurnsArgumentsIntoTheCommandLine) {
  Connection link;
  NoOutput out;
  Session session(link, out, SessionSettings{});
  // The typed text is split as the command line splits it. findVerb reports how many words make up
  // the verb's name ("info registers" uses two), and only the words after those are passed to
  // build.
  const std::vector<std::string> words = splitWords(GetParam().input);
  size_t consumed = 0;
  const Verb* verb = findVerb(words, consumed);
  ASSERT_NE(verb, nullptr) << GetParam().input;
  ASSERT_NE(verb->build, nullptr);
  Request request;
  std::string error;
  const bool built =
      verb->build({words.begin() + static_cast<long>(consumed), words.end()}, session, request, error);
  // A refusal must come with an error message; a silent false fails the case.
  if (GetParam().line == nullptr) {
    EXPECT_FALSE(built);
    EXPECT_FALSE(error.empty());
    return;
  }
  ASSERT_TRUE(built) << error;
  // The check is on the composed text, so each case covers both the fields the verb builds and the
  // command word of the request.
  EXPECT_EQ(composeCommand(request.command, request.fields), std::optional<std::string>(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerbBuild,
    ::testing::Values(BuildCase{"start", "start$0\n"}, BuildCase{"start 3.3", "start$3.3\n"},
                      BuildCase{"start 5 full", "start$5$1\n"}, BuildCase{"start 25.6", nullptr},
                      BuildCase{"start -1", nullptr}, BuildCase{"start 5V", nullptr}, BuildCase{"start 5 x", nullptr},
                      BuildCase{"info registers", "registery\n"}, BuildCase{"i r", "registery\n"},
                      BuildCase{"pc", "snapmypc\n"}, BuildCase{"pc 1", nullptr},
                      BuildCase{"ram", "ram\n"}, BuildCase{"ram cached", "nopeek\n"}, BuildCase{"ram all", nullptr},
                      BuildCase{"ee 0x10 4", "widerom$16$4\n"}, BuildCase{"dee 0 8", "dataroms$0$8\n"},
                      BuildCase{"setreg 7 0x10", "setregs$7$16\n"}, BuildCase{"setreg 8 1", nullptr},
                      BuildCase{"vdd 3.3", "setvoltvalue$3.3\n"},
                      BuildCase{"vdd", nullptr}, BuildCase{"refresh 1", "ramsnap\n"},
                      BuildCase{"refresh 2", "noramall\n"}, BuildCase{"refresh 0", "nopeek\n"},
                      BuildCase{"refresh 3", nullptr}, BuildCase{"ping", "nonoop\n"}));

TEST(Verbs, BreakpointTargets) {
  struct Case {
    const char* where;
    const char* currentFile;
    bool ok;
    bool byAddress;
    long number;
    const char* file;
  } const cases[] = {
      {"main.c:12", "", true, false, 12, "main.c"},
      {"dir/my:file.c:7", "", true, false, 7, "dir/my:file.c"},
      {"12", "main.c", true, false, 12, "main.c"},
      {"*0x1a4", "", true, true, 420, ""},
      {"12", "", false, false, 0, ""},  // no current file yet
      {"*0", "", false, false, 0, ""},
      {"*0x8000", "", false, false, 0, ""},
      {"main.c:0", "", false, false, 0, ""},
      {"main.c:x", "", false, false, 0, ""},
      {"a$b.c:1", "", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    BreakTarget target;
    std::string error;
    ASSERT_EQ(parseBreakTarget(c.where, c.currentFile, target, error), c.ok) << c.where << ": " << error;
    if (c.ok) {
      EXPECT_EQ(target.byAddress, c.byAddress) << c.where;
      EXPECT_EQ(target.number, c.number) << c.where;
      EXPECT_EQ(target.file, c.file) << c.where;
    } else {
      EXPECT_FALSE(error.empty()) << c.where;
    }
  }
}

TEST(Verbs, NamesAndAliasesFindOneVerbEach) {
  size_t consumed = 0;
  EXPECT_EQ(findVerb(splitWords("  info   registers "), consumed)->name, std::string("info registers"));
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(findVerb({"continue"}, consumed)->name, std::string("run"));
  EXPECT_EQ(findVerb({"si"}, consumed)->name, std::string("stepi"));
  EXPECT_EQ(findVerb({"ni"}, consumed)->name, std::string("nexti"));
  EXPECT_EQ(findVerb({"info"}, consumed), nullptr);
  EXPECT_EQ(findVerb({"info", "frame"}, consumed), nullptr);
  EXPECT_EQ(findVerb({"nosuch"}, consumed), nullptr);
  // gdb's spellings: letters after a slash, info's shortenings, the old names.
  EXPECT_EQ(findVerb({"print/x", "total"}, consumed)->name, std::string("print"));
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(findVerb({"x/4xb", "&total"}, consumed)->name, std::string("x"));
  EXPECT_EQ(findVerb({"i", "b"}, consumed)->name, std::string("info breakpoints"));
  EXPECT_EQ(findVerb({"info", "locals"}, consumed)->name, std::string("info locals"));
  EXPECT_EQ(findVerb({"watch"}, consumed)->name, std::string("display"));
  EXPECT_EQ(findVerb({"bt"}, consumed)->name, std::string("backtrace"));
  EXPECT_EQ(findVerb({"advance"}, consumed)->name, std::string("until"));
  // Every name and alias across verbTable is compared against every one seen before, so any two
  // verbs answering to the same word fail the test.
  std::vector<std::string> names;
  for (const Verb& verb : verbTable()) {
    std::vector<std::string> own = splitWords(verb.aliases);
    own.push_back(verb.name);
    for (const std::string& name : own) {
      for (const std::string& seen : names) {
        EXPECT_NE(seen, name) << "two verbs answer to '" << name << "'";
      }
      names.push_back(name);
    }
  }
}

TEST(Verbs, NumbersAndVolts) {
  long v = 0;
  EXPECT_TRUE(parseNumber("0x1F", 0, 100, v));
  EXPECT_EQ(v, 31);
  EXPECT_TRUE(parseNumber("42", 0, 100, v));
  // Empty text, a bare "0x", signs, exponents, trailing letters and values above the limit must
  // all be refused.
  for (const char* bad : {"", "0x", "-1", "1e3", "12a", "0x1g", "99999999999"}) {
    EXPECT_FALSE(parseNumber(bad, 0, 0x7FFFFFFF, v)) << bad;
  }
  // The accepted voltages go up to 25.5, and a second decimal digit is accepted as long as it
  // stays within that limit ("25.59").
  for (const char* good : {"0", "5", "3.3", "25.5", "25.59", "05.0"}) {
    EXPECT_TRUE(parseVolts(good)) << good;
  }
  for (const char* bad : {"", ".5", "5.", "25.6", "100", "-1", "3,3", "5V", "1e1", "nan"}) {
    EXPECT_FALSE(parseVolts(bad)) << bad;
  }
}

}  // namespace
}  // namespace icdclient
