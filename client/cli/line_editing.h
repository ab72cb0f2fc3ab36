// The prompt's line editing without a terminal: the line being typed, the
// keys that edit it (as a terminal sends them, escape sequences included),
// the history, and what the terminal shows of a long line. The terminal side
// is terminal_posix.cpp.
//
// Every key costs time in proportion to the terminal's width, not to the
// line's length, and pasted text is taken in one piece: a line of any length
// is typed or pasted in time linear in its length.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace icdclient {

class LineEditing {
 public:
  /// What Tab may put in place of the word before the cursor: the word
  /// starts at start (a byte offset), and each candidate would replace it.
  struct Completion {
    size_t start = 0;
    std::vector<std::string> candidates;
  };
  /// Completes the line typed up to the cursor.
  using Completer = std::function<Completion(std::string_view beforeCursor)>;

  /// What feed() came to.
  enum class Outcome {
    Editing,     ///< the line is not finished yet
    Line,        ///< Enter: take() gives the line
    EndOfInput,  ///< Ctrl-D on an empty line
  };

  /// The longest line kept; further typed bytes are dropped.
  static constexpr size_t kMaxLineBytes = size_t{1} << 20;
  /// Lines the history keeps; the oldest go first.
  static constexpr size_t kHistoryLimit = 1000;

  /// Takes bytes as the terminal sends them, also escape sequences split over
  /// several calls. Stops after the first finished line or end of input and
  /// returns the bytes used: the rest belongs to what comes after the line.
  size_t feed(std::string_view bytes, Outcome& outcome);

  /// The line finished by Enter; it joins the history (unless empty or the
  /// same as the newest entry) and editing starts afresh.
  std::string take();
  /// Drops the line being typed (Ctrl-C).
  void discard();

  /// Tab completes with this: one candidate replaces the word (a blank
  /// follows it), several put in what they have in common, or, where that
  /// adds nothing, are listed (takeListing). A Tab inside pasted text
  /// completes nothing, so that a paste costs no more than its length.
  void setCompleter(Completer completer) { completer_ = std::move(completer); }
  /// The candidates the last Tab listed, blank-separated, once; empty when none.
  std::string takeListing() { return std::exchange(listing_, std::string()); }

  const std::string& line() const { return line_; }
  /// The cursor as a byte offset into line(), always at a character's start.
  size_t cursor() const { return cursor_; }

  /// What the terminal shows: the prompt and the part of the line around the
  /// cursor that fits into columns (the last column stays free, so that the
  /// terminal never wraps), and the cursor's column in it. Keeps the part
  /// shown steady while the cursor stays inside it.
  struct View {
    std::string text;
    size_t cursorColumn = 0;
  };
  View view(std::string_view prompt, size_t columns);

  /// Lines of a history file, oldest first. Reads plain lines, and the
  /// encoded lines (\040 for a blank) of files that begin "_HiStOrY_V2_".
  void loadHistory(std::string_view fileText);
  /// The history as a file: one line each, oldest first.
  std::string historyText() const;
  const std::deque<std::string>& history() const { return history_; }

 private:
  enum class Escape { None, Start, Csi, Ss3 };

  void key(unsigned char c, Outcome& outcome);
  void escapeKey(unsigned char c);
  void insert(std::string_view text);
  void moveLeft();
  void moveRight();
  void deleteBack();
  void deleteForward();
  void wordLeft();
  void wordRight();
  void deleteWordBack();
  void recall(int direction);
  void complete();

  std::string line_;
  size_t cursor_ = 0;
  size_t shownFrom_ = 0;  ///< byte offset of the first character shown
  Escape escape_ = Escape::None;
  std::string escapeParameters_;
  bool afterCarriageReturn_ = false;  ///< a line ended by CR: a LF right behind it is the same Enter

  std::deque<std::string> history_;
  size_t recalled_ = 0;      ///< history_.size() while editing a new line
  std::string newLine_;      ///< the new line, kept while the history is walked

  Completer completer_;
  std::string listing_;
};

}  // namespace icdclient
