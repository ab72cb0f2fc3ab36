/*
 * Checks parseEvent against the protocol's event texts. One test walks each known form and checks
 * the fields it fills. A parameterized table feeds texts that must come back as Unknown, with raw
 * holding the text unchanged. The table covers a missing newline, a reason word that does not
 * belong to its event, voltages without exactly one decimal or with too many digits, a line number
 * with trailing letters or beyond int32, too few fields and misspelled event words.
 */
#include "client/events.h"

#include <gtest/gtest.h>

namespace icdclient {
namespace {

TEST(Events, KnownForms) {
  EXPECT_EQ(parseEvent("debuggerStarted\n").kind, EventKind::Started);

  const Event run = parseEvent("run$stepover\n");
  EXPECT_EQ(run.kind, EventKind::Running);
  EXPECT_EQ(run.reason, Reason::StepOver);

  const Event stop = parseEvent("suspended$breakpoint$5.0$main.c$12\n");
  ASSERT_EQ(stop.kind, EventKind::Stopped);
  EXPECT_EQ(stop.reason, Reason::Breakpoint);
  EXPECT_DOUBLE_EQ(stop.volts, 5.0);
  EXPECT_EQ(stop.file, "main.c");
  EXPECT_EQ(stop.line, 12);

  // The file runs from the third '$' to the last one, so a '$' inside the name stays in it.
  // Negative volts and lines are accepted.
  const Event odd = parseEvent("suspended$stepinto$-3.3$my$file.c$-4\n");
  ASSERT_EQ(odd.kind, EventKind::Stopped) << "a file name may hold '$'";
  EXPECT_DOUBLE_EQ(odd.volts, -3.3);
  EXPECT_EQ(odd.file, "my$file.c");
  EXPECT_EQ(odd.line, -4);

  // "stoped" is spelled as the server sends it; "stopped" in the table below must stay Unknown.
  EXPECT_EQ(parseEvent("stoped$client\n").reason, Reason::Client);
  const Event fatal = parseEvent("stoped$unexpected\n");
  EXPECT_EQ(fatal.kind, EventKind::Ended);
  EXPECT_EQ(fatal.reason, Reason::Unexpected);
}

class UnknownEvent : public ::testing::TestWithParam<const char*> {};

// An unknown text is never mapped to the nearest known form; it is kept whole in raw.
TEST_P(UnknownEvent, IsKeptRawNotGuessed) {
  const Event e = parseEvent(GetParam());
  EXPECT_EQ(e.kind, EventKind::Unknown);
  EXPECT_EQ(e.raw, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, UnknownEvent,
                         ::testing::Values("debuggerStarted", "run$client", "run$breakpoint\n", "run$\n",
                                           "suspended$client$5.0$main.c\n", "suspended$client$5$main.c$12\n",
                                           "suspended$client$5.00$main.c$12\n", "suspended$client$.5$main.c$12\n",
                                           "suspended$halt$5.0$main.c$12\n", "suspended$unexpected$5.0$m.c$1\n",
                                           "suspended$client$5.0$main.c$12x\n",
                                           "suspended$client$5.0$main.c$99999999999\n",
                                           "suspended$client$1234567890123.0$main.c$1\n", "stoped$\n",
                                           "stopped$client\n", "", "\n"));

}  // namespace
}  // namespace icdclient
