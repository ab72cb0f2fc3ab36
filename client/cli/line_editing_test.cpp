#include "client/cli/line_editing.h"

#include <gtest/gtest.h>

#include <string>

namespace icdclient {
namespace {

using Outcome = LineEditing::Outcome;

/// Feeds all of keys, one byte at a time when split is set.
Outcome type(LineEditing& editing, const std::string& keys, bool split = false) {
  Outcome outcome = Outcome::Editing;
  size_t at = 0;
  while (at < keys.size() && outcome == Outcome::Editing) {
    at += editing.feed(std::string_view(keys).substr(at, split ? 1 : std::string::npos), outcome);
  }
  return outcome;
}

struct KeysCase {
  const char* keys;
  const char* line;
  size_t cursor;
};

TEST(LineEditing, KeysEditTheLineAsTerminalsSendThem) {
  const KeysCase cases[] = {
      {"break main.c:12", "break main.c:12", 15},
      {"abc\x7f", "ab", 2},                          // Backspace
      {"abc\x08", "ab", 2},                          // Ctrl-H
      {"abc\x01X", "Xabc", 1},                       // Ctrl-A
      {"abc\x01\x05X", "abcX", 4},                   // Ctrl-E
      {"abc\x02\x02X", "aXbc", 2},                   // Ctrl-B
      {"abc\x01\x06X", "aXbc", 2},                   // Ctrl-F
      {"abc\x1b[D\x1b[DX", "aXbc", 2},               // Left
      {"abc\x1bOD\x1b[CX", "abcX", 4},               // Left (SS3), Right
      {"abc\x1b[H\x1b[3~", "bc", 0},                 // Home, Delete
      {"abc\x1b[1~\x1b[4~X", "abcX", 4},             // Home and End (VT)
      {"abc\x1b[1;5C", "abc", 3},                    // Ctrl-Right at the end
      {"one two\x1b[1;5DX", "one Xtwo", 5},          // Ctrl-Left: a word back
      {"one two\x1b" "bX", "one Xtwo", 5},           // Alt-B
      {"abc\x01\x04", "bc", 0},                      // Ctrl-D deletes under the cursor
      {"abc def\x02\x02\x0b", "abc d", 5},           // Ctrl-K
      {"abc def\x02\x02\x15", "ef", 0},              // Ctrl-U
      {"print x  \x17", "print ", 6},                // Ctrl-W
      {"a\x1b[99;99;99Zb", "ab", 2},                 // an unknown sequence does nothing
      {"a\x1b[1234567890123456789012345Xb", "ab", 2},  // nor a very long one
      {"\xc3\xa9t\xc3\xa9\x7f\x7fX", "\xc3\xa9X", 3},  // Backspace takes whole characters
      {"\xc3\xa9t\x02\x02X", "X\xc3\xa9t", 1},
      {"a\tb\x07", "ab", 2},                         // other control keys do nothing
  };
  for (const bool split : {false, true}) {
    for (const KeysCase& c : cases) {
      LineEditing editing;
      EXPECT_EQ(type(editing, c.keys, split), Outcome::Editing) << c.keys;
      EXPECT_EQ(editing.line(), c.line) << c.keys << (split ? " (byte by byte)" : "");
      EXPECT_EQ(editing.cursor(), c.cursor) << c.keys << (split ? " (byte by byte)" : "");
    }
  }
}

TEST(LineEditing, EnterEndsTheLineAndLeavesWhatFollowsForTheNext) {
  LineEditing editing;
  Outcome outcome;
  const std::string pasted = "step\r\nnext\rinfo\n";
  size_t used = editing.feed(pasted, outcome);
  EXPECT_EQ(outcome, Outcome::Line);
  EXPECT_EQ(used, 5u);
  EXPECT_EQ(editing.take(), "step");
  // CR LF is one Enter.
  used += editing.feed(std::string_view(pasted).substr(used), outcome);
  EXPECT_EQ(outcome, Outcome::Line);
  EXPECT_EQ(editing.take(), "next");
  used += editing.feed(std::string_view(pasted).substr(used), outcome);
  EXPECT_EQ(outcome, Outcome::Line);
  EXPECT_EQ(editing.take(), "info");
  EXPECT_EQ(used, pasted.size());
  // An empty Enter is an empty line; Ctrl-D only ends the input on an empty line.
  EXPECT_EQ(type(editing, "\r"), Outcome::Line);
  EXPECT_EQ(editing.take(), "");
  EXPECT_EQ(type(editing, "\x04"), Outcome::EndOfInput);
}

TEST(LineEditing, HistoryRecallsTheLinesAndKeepsTheNewOne) {
  LineEditing editing;
  for (const char* line : {"start 5\r", "step\r", "step\r", "\r"}) {
    type(editing, line);
    editing.take();
  }
  EXPECT_EQ(editing.history(), (std::deque<std::string>{"start 5", "step"}));  // no repeats, no empties
  type(editing, "info");
  type(editing, "\x1b[A");
  EXPECT_EQ(editing.line(), "step");
  type(editing, "\x10\x10");  // Ctrl-P past the oldest stays there
  EXPECT_EQ(editing.line(), "start 5");
  type(editing, "\x1b[B\x0e");
  EXPECT_EQ(editing.line(), "info");
  EXPECT_EQ(editing.cursor(), 4u);
  type(editing, "\x1b[A 6\r");
  EXPECT_EQ(editing.take(), "step 6");
  EXPECT_EQ(editing.historyText(), "start 5\nstep\nstep 6\n");

  LineEditing loaded;
  loaded.loadHistory("_HiStOrY_V2_\nstart\\0405\nx\\\\y\n\nrun\n");
  EXPECT_EQ(loaded.history(), (std::deque<std::string>{"start 5", "x\\y", "run"}));
  LineEditing plain;
  std::string many;
  for (int i = 0; i < 1500; ++i) {
    many += "line " + std::to_string(i) + "\n";
  }
  plain.loadHistory(many);
  ASSERT_EQ(plain.history().size(), LineEditing::kHistoryLimit);
  EXPECT_EQ(plain.history().front(), "line 500");
}

TEST(LineEditing, ShowsTheCursorsPartOfALongLine) {
  LineEditing editing;
  type(editing, std::string(100, 'a') + "bcdef");
  // 20 columns, a prompt of 4: 15 characters shown, the cursor at the end.
  const std::string end = "(x) " + std::string(10, 'a') + "bcdef";
  LineEditing::View v = editing.view("(x) ", 20);
  EXPECT_EQ(v.text, end);
  EXPECT_EQ(v.cursorColumn, 19u);
  // Moving left inside the part shown keeps it steady.
  type(editing, "\x02\x02\x02");
  v = editing.view("(x) ", 20);
  EXPECT_EQ(v.text, end);
  EXPECT_EQ(v.cursorColumn, 16u);
  // Home shows the start.
  type(editing, "\x01");
  v = editing.view("(x) ", 20);
  EXPECT_EQ(v.text, "(x) " + std::string(15, 'a'));
  EXPECT_EQ(v.cursorColumn, 4u);
  // A short line shows whole; UTF-8 characters take one column each.
  LineEditing short_line;
  type(short_line, "\xc3\xa9t\xc3\xa9");
  v = short_line.view("(x) ", 20);
  EXPECT_EQ(v.text, "(x) \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(v.cursorColumn, 7u);
}

TEST(LineEditing, ALineHasABound) {
  LineEditing editing;
  const std::string chunk(LineEditing::kMaxLineBytes / 4 + 1, 'x');
  for (int i = 0; i < 5; ++i) {
    type(editing, chunk);
  }
  EXPECT_EQ(editing.line().size(), LineEditing::kMaxLineBytes);
  EXPECT_EQ(type(editing, "\r"), Outcome::Line);
}

}  // namespace
}  // namespace icdclient

namespace icdclient {
namespace {

// Tab: one candidate completes the word (a blank after it, none after a
// ':'), several put in what they share or, when that adds nothing, are
// listed; a Tab inside text that arrives in one piece completes nothing.
TEST(LineEditing, TabCompletesTheWordBeforeTheCursor) {
  LineEditing editing;
  std::vector<std::string> asked;
  editing.setCompleter([&](std::string_view before) {
    asked.emplace_back(before);
    const size_t start = before.rfind(' ') == std::string_view::npos ? 0 : before.rfind(' ') + 1;
    LineEditing::Completion c{start, {}};
    for (const char* name : {"display", "delete", "main.c:", "total", "tick"}) {
      if (std::string_view(name).substr(0, before.size() - start) == before.substr(start)) c.candidates.push_back(name);
    }
    return c;
  });
  const struct {
    std::vector<const char*> pieces;  // each fed on its own, as typed
    const char* line;
    const char* listing;
  } cases[] = {
      {{"disp", "\t"}, "display ", ""},
      {{"break ma", "\t"}, "break main.c:", ""},
      {{"d", "\t"}, "d", "display  delete"},
      {{"print t", "\t"}, "print t", "total  tick"},
      {{"print to", "\t"}, "print total ", ""},
      {{"disp\tx"}, "dispx", ""},  // pasted: the Tab is dropped
      {{"print x", "\t"}, "print x", ""},
  };
  for (const auto& c : cases) {
    editing.discard();
    editing.takeListing();
    for (const char* piece : c.pieces) {
      Outcome outcome = Outcome::Editing;
      editing.feed(piece, outcome);
    }
    EXPECT_EQ(editing.line(), c.line) << c.pieces[0];
    EXPECT_EQ(editing.cursor(), editing.line().size()) << c.pieces[0];
    EXPECT_EQ(editing.takeListing(), c.listing) << c.pieces[0];
  }
}

}  // namespace
}  // namespace icdclient
