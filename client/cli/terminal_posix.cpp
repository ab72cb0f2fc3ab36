#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "client/cli/terminal.h"

namespace icdclient {

namespace {

/// Bytes taken from the terminal in one read.
constexpr size_t kReadBytes = 16384;
/// The most of a history file read.
constexpr size_t kMaxHistoryFileBytes = size_t{4} << 20;
constexpr size_t kDefaultColumns = 80;

/// The terminal's settings before the prompt changed them.
termios savedSettings;

void writeAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefaultColumns;
}

}  // namespace

bool interactiveTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

LineEditor::LineEditor(std::string historyFile) : historyFile_(std::move(historyFile)) {
  if (historyFile_.empty()) {
    return;
  }
  std::ifstream in(historyFile_, std::ios::binary);
  std::string text;
  char chunk[65536];
  while (in && text.size() < kMaxHistoryFileBytes) {
    in.read(chunk, sizeof chunk);
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  editing_.loadHistory(text);
}

LineEditor::~LineEditor() {
  hide();
  if (!historyFile_.empty()) {
    std::ofstream(historyFile_, std::ios::binary | std::ios::trunc) << editing_.historyText();
  }
}

void LineEditor::show(const std::string& prompt) {
  if (shown_) {
    return;
  }
  prompt_ = prompt;
  finished_.reset();
  if (::tcgetattr(STDIN_FILENO, &savedSettings) == 0) {
    // Keys one at a time and unechoed; Ctrl-C still raises SIGINT, which the
    // program handles; output keeps its line ends.
    termios raw = savedSettings;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawMode_ = ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0;
  }
  shown_ = true;
  redraw();
}

void LineEditor::hide() {
  if (!shown_) {
    return;
  }
  if (rawMode_) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedSettings);
    rawMode_ = false;
  }
  shown_ = false;
}

net::Handle LineEditor::inputHandle() const { return STDIN_FILENO; }

void LineEditor::readInput() {
  if (!shown_) {
    return;
  }
  if (pending_.empty()) {
    char bytes[kReadBytes];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0) {
      return;  // interrupted, or nothing after all: the next wake-up tries again
    }
    if (n == 0) {
      finished_ = std::optional<std::string>();  // end of input
      return;
    }
    pending_.assign(bytes, static_cast<size_t>(n));
  }
  LineEditing::Outcome outcome = LineEditing::Outcome::Editing;
  const size_t used = editing_.feed(pending_, outcome);
  pending_.erase(0, used);
  if (const std::string listing = editing_.takeListing(); !listing.empty()) {
    printAbove(listing + "\n", false);
  }
  switch (outcome) {
    case LineEditing::Outcome::Editing: redraw(); break;
    case LineEditing::Outcome::Line:
      redraw();
      writeAll("\r\n");
      finished_ = std::optional<std::string>(editing_.take());
      break;
    case LineEditing::Outcome::EndOfInput: finished_ = std::optional<std::string>(); break;
  }
}

std::optional<std::optional<std::string>> LineEditor::takeLine() {
  std::optional<std::optional<std::string>> line = std::move(finished_);
  finished_.reset();
  return line;
}

void LineEditor::redraw(bool atLineStart) {
  // The prompt and the part of the line around the cursor, the rest of the
  // terminal line cleared, then the cursor put back: as much work as the
  // terminal is wide, however long the line.
  const LineEditing::View view = editing_.view(prompt_, terminalColumns());
  std::string text = (atLineStart ? "" : "\r") + view.text + "\033[K\r";
  if (view.cursorColumn > 0) {
    text += "\033[" + std::to_string(view.cursorColumn) + "C";
  }
  writeAll(text);
}

void LineEditor::setCompleter(LineEditing::Completer completer) { editing_.setCompleter(std::move(completer)); }

void LineEditor::printAbove(const std::string& text, bool toError) {
  if (!shown_) {
    std::fputs(text.c_str(), toError ? stderr : stdout);
    std::fflush(toError ? stderr : stdout);
    return;
  }
  std::fputs("\r\033[K", stdout);  // the prompt's line, cleared
  std::fflush(stdout);
  std::fputs(text.c_str(), toError ? stderr : stdout);
  std::fflush(toError ? stderr : stdout);
  redraw(true);  // the prompt and the typed text again, below the text
}

void LineEditor::discardLine() {
  if (!shown_) {
    return;
  }
  editing_.discard();
  writeAll("^C\r\n");
  redraw(true);
}

}  // namespace icdclient
