/*
 * Turns raw terminal bytes into edits of one line. feed splits input into runs of printable text,
 * inserted in one piece, plus Tab and single control bytes for key. key and escapeKey keep the
 * state of a partial escape sequence across calls, so a sequence may arrive split over several
 * chunks. line_ and cursor_ are shared by every editing step, and cursor_ always stays at a
 * character's first byte. The history is walked with recalled_, where history_.size() means the
 * new line; view picks the part of a long line that fits the width around the cursor.
 */
#include "client/cli/line_editing.h"

#include <algorithm>

namespace icdclient {

namespace {

constexpr unsigned char kEscape = 0x1B;
/// Parameter bytes of one escape sequence kept at most; a longer one is no key.
constexpr size_t kMaxEscapeParameters = 16;

// Keeps the low five bits: 'A' (0x41) gives 0x01, 'W' gives 0x17.
constexpr unsigned char ctrl(char letter) { return static_cast<unsigned char>(letter & 0x1F); }

// A byte 10xxxxxx continues a UTF-8 character; cursor moves step over these.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Words are split only at blanks and tabs, so "a.b/c" counts as one word.
bool wordByte(char c) { return c != ' ' && c != '\t'; }

}  // namespace

size_t LineEditing::feed(std::string_view bytes, Outcome& outcome) {
  outcome = Outcome::Editing;
  size_t i = 0;
  // The loop ends as soon as a line or end of input is reached, so the returned count stops just
  // past the Enter or Ctrl-D byte.
  while (i < bytes.size() && outcome == Outcome::Editing) {
    // Inside an escape sequence, printable bytes such as '[' or 'A' belong to the sequence and
    // must reach escapeKey one at a time. Bytes of 0x80 and up count as text.
    if (escape_ == Escape::None) {
      // Text without control bytes goes in as one piece: a paste costs no
      // more than its length.
      size_t end = i;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
             static_cast<unsigned char>(bytes[end]) != 0x7F) {
        ++end;
      }
      if (end > i) {
        insert(bytes.substr(i, end - i));
        afterCarriageReturn_ = false;
        i = end;
        continue;
      }
    }
    if (bytes[i] == '\t') {
      // A Tab completes only as the last byte of the chunk with no escape pending; any other Tab
      // is dropped.
      if (i + 1 == bytes.size() && escape_ == Escape::None) {
        complete();  // typed on its own, not pasted
      }
      afterCarriageReturn_ = false;
      ++i;
      continue;
    }
    key(static_cast<unsigned char>(bytes[i]), outcome);
    ++i;
  }
  return i;
}

void LineEditing::complete() {
  if (!completer_) {
    return;
  }
  const Completion found = completer_(std::string_view(line_).substr(0, cursor_));
  // A word start past the cursor cannot name a range of the typed text, so it is ignored.
  if (found.candidates.empty() || found.start > cursor_) {
    return;
  }
  const std::string_view typed = std::string_view(line_).substr(found.start, cursor_ - found.start);
  std::string replacement = found.candidates[0];
  // Shrinks replacement to the longest prefix all candidates share: "connect" and "console" leave
  // "con".
  for (const std::string& c : found.candidates) {
    size_t common = 0;
    while (common < replacement.size() && common < c.size() && replacement[common] == c[common]) {
      ++common;
    }
    replacement.resize(common);
  }
  // If typed is "co" and the common prefix is "con", completion goes on; a prefix such as "x" does
  // not extend "co", so nothing changes.
  if (replacement.size() < typed.size() || replacement.compare(0, typed.size(), typed) != 0) {
    return;  // the candidates do not go on from what was typed
  }
  // A sole candidate gets a trailing blank unless it ends in one of ":./[>", after which more of
  // the same word usually follows.
  if (found.candidates.size() == 1 && !replacement.empty() && std::string_view(":./[>").find(replacement.back()) == std::string_view::npos) {
    replacement += ' ';
  }
  // Nothing new to insert, so the candidates are listed instead, and the listing stops with " ..."
  // once it passes 4096 bytes.
  if (replacement.size() == typed.size()) {
    for (const std::string& c : found.candidates) {
      if (listing_.size() > 4096) {
        listing_ += " ...";
        break;
      }
      listing_ += (listing_.empty() ? "" : "  ") + c;
    }
    return;
  }
  // A completion that would push the line past kMaxLineBytes is not applied.
  if (line_.size() - typed.size() + replacement.size() > kMaxLineBytes) {
    return;
  }
  line_.replace(found.start, typed.size(), replacement);
  cursor_ = found.start + replacement.size();
}

void LineEditing::key(unsigned char c, Outcome& outcome) {
  if (escape_ != Escape::None) {
    escapeKey(c);
    return;
  }
  // CR ends the line and sets the flag; a LF as the very next byte, even in a later feed call, is
  // the same Enter and is swallowed. Any other byte clears the flag.
  const bool lineFeedAfterReturn = afterCarriageReturn_ && c == '\n';
  afterCarriageReturn_ = false;
  switch (c) {
    case '\r':
      afterCarriageReturn_ = true;
      outcome = Outcome::Line;
      break;
    case '\n':
      if (!lineFeedAfterReturn) {
        outcome = Outcome::Line;
      }
      break;
    case kEscape: escape_ = Escape::Start; break;
    case ctrl('A'): cursor_ = 0; break;
    case ctrl('E'): cursor_ = line_.size(); break;
    case ctrl('B'): moveLeft(); break;
    case ctrl('F'): moveRight(); break;
    // Ctrl-D ends input only on an empty line; otherwise it deletes the character under the
    // cursor.
    case ctrl('D'):
      if (line_.empty()) {
        outcome = Outcome::EndOfInput;
      } else {
        deleteForward();
      }
      break;
    case ctrl('H'):
    case 0x7F: deleteBack(); break;
    case ctrl('K'): line_.erase(cursor_); break;
    case ctrl('U'):
      line_.erase(0, cursor_);
      cursor_ = 0;
      break;
    case ctrl('W'): deleteWordBack(); break;
    case ctrl('P'): recall(-1); break;
    case ctrl('N'): recall(+1); break;
    default: break;  // other control keys do nothing
  }
}

void LineEditing::escapeKey(unsigned char c) {
  switch (escape_) {
    case Escape::Start:
      // After ESC, any byte other than those handled here ends the sequence and is dropped rather
      // than inserted.
      escape_ = Escape::None;
      if (c == '[') {
        escape_ = Escape::Csi;
        escapeParameters_.clear();
      } else if (c == 'O') {
        escape_ = Escape::Ss3;
      } else if (c == 'b') {
        wordLeft();  // Alt-B
      } else if (c == 'f') {
        wordRight();  // Alt-F
      } else if (c == 0x7F || c == ctrl('H')) {
        deleteWordBack();  // Alt-Backspace
      }
      return;
    case Escape::Csi:
      // Parameter bytes beyond the first 16 are still consumed but not kept, so a long sequence
      // ends at its final byte without growing the buffer.
      if (c >= 0x20 && c < 0x40) {  // parameter and intermediate bytes
        if (escapeParameters_.size() < kMaxEscapeParameters) {
          escapeParameters_ += static_cast<char>(c);
        }
        return;
      }
      break;
    case Escape::Ss3:
    case Escape::None: break;
  }
  const bool csi = escape_ == Escape::Csi;
  escape_ = Escape::None;
  const std::string& p = escapeParameters_;
  // plain means an SS3 key or a CSI key without parameters: ESC [ A and ESC O A both recall the
  // previous line.
  const bool plain = !csi || p.empty();
  // ESC [ 1 ; 5 C is Ctrl-Right, so it moves a word; other parameters, such as the Shift form
  // "1;2", do nothing.
  const bool withCtrl = csi && (p == "1;5" || p == "5");
  switch (c) {
    case 'A':
      if (plain) recall(-1);
      break;
    case 'B':
      if (plain) recall(+1);
      break;
    case 'C':
      if (plain) moveRight();
      if (withCtrl) wordRight();
      break;
    case 'D':
      if (plain) moveLeft();
      if (withCtrl) wordLeft();
      break;
    case 'H':
      if (plain) cursor_ = 0;
      break;
    case 'F':
      if (plain) cursor_ = line_.size();
      break;
    case '~':
      // Home comes as 1~ or 7~, End as 4~ or 8~, and Delete as 3~.
      if (!csi) break;
      if (p == "1" || p == "7") cursor_ = 0;
      if (p == "4" || p == "8") cursor_ = line_.size();
      if (p == "3") deleteForward();
      break;
    default: break;  // a key without a meaning here
  }
}

void LineEditing::insert(std::string_view text) {
  if (line_.size() >= kMaxLineBytes) {
    return;
  }
  // Text beyond the size limit is cut off: with 3 bytes of room left, a 10-byte paste keeps its
  // first 3 bytes.
  text = text.substr(0, kMaxLineBytes - line_.size());
  line_.insert(cursor_, text);
  cursor_ += text.size();
}

void LineEditing::moveLeft() {
  // Steps back over continuation bytes to the character's lead byte, so the cursor never lands
  // inside a UTF-8 sequence.
  while (cursor_ > 0) {
    --cursor_;
    if (!continuationByte(line_[cursor_])) {
      break;
    }
  }
}

void LineEditing::moveRight() {
  if (cursor_ < line_.size()) {
    ++cursor_;
    while (cursor_ < line_.size() && continuationByte(line_[cursor_])) {
      ++cursor_;
    }
  }
}

void LineEditing::deleteBack() {
  const size_t end = cursor_;
  moveLeft();
  // At the start of the line moveLeft leaves the cursor in place and nothing is erased.
  line_.erase(cursor_, end - cursor_);
}

void LineEditing::deleteForward() {
  const size_t start = cursor_;
  moveRight();
  line_.erase(start, cursor_ - start);
  // moveRight moved the cursor past the deleted character, so it goes back to where the deletion
  // started.
  cursor_ = start;
}

void LineEditing::wordLeft() {
  // Skips the blanks before the cursor first, then the word itself, so the cursor lands on the
  // start of the previous word.
  while (cursor_ > 0 && !wordByte(line_[cursor_ - 1])) {
    --cursor_;
  }
  while (cursor_ > 0 && wordByte(line_[cursor_ - 1])) {
    --cursor_;
  }
}

void LineEditing::wordRight() {
  while (cursor_ < line_.size() && !wordByte(line_[cursor_])) {
    ++cursor_;
  }
  while (cursor_ < line_.size() && wordByte(line_[cursor_])) {
    ++cursor_;
  }
}

void LineEditing::deleteWordBack() {
  const size_t end = cursor_;
  wordLeft();
  line_.erase(cursor_, end - cursor_);
}

void LineEditing::recall(int direction) {
  if (direction < 0 && recalled_ == 0) {
    return;
  }
  if (direction > 0 && recalled_ >= history_.size()) {
    return;
  }
  // Leaving the new line keeps its text so that walking back down restores it. With history ["a",
  // "b"] and "c" typed, Up gives "b", Up gives "a", and Down twice gives "b" then "c".
  if (recalled_ == history_.size()) {
    newLine_ = line_;  // kept for the way back
  }
  recalled_ = direction < 0 ? recalled_ - 1 : recalled_ + 1;
  // An edit made to a recalled line is overwritten here when the walk goes on.
  line_ = recalled_ == history_.size() ? newLine_ : history_[recalled_];
  cursor_ = line_.size();
}

std::string LineEditing::take() {
  // discard() below then clears the moved-from line_ and resets the cursor, view and history
  // position.
  std::string line = std::move(line_);
  if (!line.empty() && (history_.empty() || history_.back() != line)) {
    history_.push_back(line);
    if (history_.size() > kHistoryLimit) {
      history_.pop_front();
    }
  }
  discard();
  return line;
}

void LineEditing::discard() {
  line_.clear();
  cursor_ = 0;
  shownFrom_ = 0;
  escape_ = Escape::None;
  newLine_.clear();
  // Recall starts again from the new line, below the newest entry.
  recalled_ = history_.size();
}

LineEditing::View LineEditing::view(std::string_view prompt, size_t columns) {
  // A character counts one column (a UTF-8 sequence is one character).
  const auto charactersIn = [this](size_t from, size_t to, size_t limit) {
    size_t n = 0;
    // Counting stops once it passes limit, so the cost depends on the width, not on the line's
    // length.
    for (size_t i = from; i < to && n <= limit; ++i) {
      n += continuationByte(line_[i]) ? 0 : 1;
    }
    return n;  // at most limit + 1: the cost stays with the width
  };
  const auto characterBack = [this](size_t& at) {
    --at;
    while (at > 0 && continuationByte(line_[at])) {
      --at;
    }
  };
  size_t promptColumns = 0;
  for (const char c : prompt) {
    promptColumns += continuationByte(c) ? 0 : 1;
  }
  // One column stays free. With 80 columns and the prompt "> ", room is 77; a width of no more
  // than the prompt plus 2 leaves a room of 1.
  const size_t room = columns > promptColumns + 2 ? columns - promptColumns - 1 : 1;
  // The part shown stays where it is while the cursor is inside it.
  shownFrom_ = std::min(shownFrom_, cursor_);
  // An edit may leave shownFrom_ inside a UTF-8 sequence, so it moves back to that character's
  // lead byte.
  while (shownFrom_ > 0 && continuationByte(line_[shownFrom_])) {
    --shownFrom_;
  }
  // The cursor left the shown part, so the start moves to room characters before the cursor, which
  // puts the cursor in the free last column.
  if (charactersIn(shownFrom_, cursor_, room) > room) {
    shownFrom_ = cursor_;
    for (size_t n = 0; n < room && shownFrom_ > 0; ++n) {
      characterBack(shownFrom_);
    }
  }
  // With room to spare at the end, more of the line's start is shown.
  for (size_t rest = charactersIn(shownFrom_, line_.size(), room); rest < room && shownFrom_ > 0; ++rest) {
    characterBack(shownFrom_);
  }
  View v;
  v.text.assign(prompt);
  size_t end = shownFrom_;
  for (size_t shown = 0; end < line_.size(); ++end) {
    // The loop stops at the lead byte of the character after room characters, so at most room
    // characters are shown.
    if (!continuationByte(line_[end]) && shown++ == room) {
      break;
    }
  }
  v.text.append(line_, shownFrom_, end - shownFrom_);
  v.cursorColumn = promptColumns + charactersIn(shownFrom_, cursor_, room);
  return v;
}

void LineEditing::loadHistory(std::string_view fileText) {
  const std::string_view encodedMark = "_HiStOrY_V2_";
  bool encoded = false;
  size_t start = 0;
  bool first = true;
  while (start < fileText.size()) {
    size_t end = fileText.find('\n', start);
    if (end == std::string_view::npos) {
      end = fileText.size();
    }
    std::string_view entry = fileText.substr(start, end - start);
    start = end + 1;
    if (!entry.empty() && entry.back() == '\r') {
      entry.remove_suffix(1);
    }
    // Only a first line equal to the mark switches on decoding; the same text further down is an
    // ordinary entry.
    if (first && entry == encodedMark) {
      first = false;
      encoded = true;
      continue;
    }
    first = false;
    std::string line;
    for (size_t i = 0; i < entry.size(); ++i) {
      // The encoded form writes a blank and other bytes as \ and three octal digits.
      if (encoded && entry[i] == '\\' && i + 3 < entry.size() && entry[i + 1] >= '0' && entry[i + 1] <= '3' &&
          entry[i + 2] >= '0' && entry[i + 2] <= '7' && entry[i + 3] >= '0' && entry[i + 3] <= '7') {
        line += static_cast<char>((entry[i + 1] - '0') * 64 + (entry[i + 2] - '0') * 8 + (entry[i + 3] - '0'));
        i += 3;
      } else if (encoded && entry[i] == '\\' && i + 1 < entry.size() && entry[i + 1] == '\\') {
        line += '\\';
        ++i;
      } else {
        line += entry[i];
      }
    }
    // Empty lines and lines over kMaxLineBytes are skipped, and the limit keeps the newest
    // entries.
    if (!line.empty() && line.size() <= kMaxLineBytes) {
      history_.push_back(std::move(line));
      if (history_.size() > kHistoryLimit) {
        history_.pop_front();
      }
    }
  }
  recalled_ = history_.size();
}

// Writes every entry as a plain line, which loadHistory reads back unchanged because such a file
// does not start with the mark.
std::string LineEditing::historyText() const {
  std::string text;
  for (const std::string& entry : history_) {
    text += entry;
    text += '\n';
  }
  return text;
}

}  // namespace icdclient
