// The interactive prompt, read so that the program can wait on the terminal,
// the event channel and signals together: LineEditing (line_editing.h) on a
// terminal in raw mode, as input arrives (terminal_posix.cpp), or the Windows
// console's own line input, a line at a time from a thread
// (terminal_win32.cpp).
#pragma once

#include <optional>
#include <string>

#include "client/cli/line_editing.h"
#include "client/net.h"

namespace icdclient {

/// True when standard input and output are both a terminal (line editing
/// needs both).
bool interactiveTerminal();

class LineEditor {
 public:
  /// History is read from and kept in historyFile (none when empty).
  explicit LineEditor(std::string historyFile);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  /// Shows the prompt and takes input from now on (the terminal in raw mode).
  void show(const std::string& prompt);
  /// Stops taking input (the terminal is as it was), for a command's run.
  void hide();
  bool shown() const { return shown_; }

  /// Readable when readInput has something to read.
  net::Handle inputHandle() const;
  /// True when input read before is still to be taken (typed ahead of the
  /// last line): readInput takes it without waiting for the terminal.
  bool inputPending() const { return !pending_.empty(); }
  /// Takes what the terminal has (or what is pending) and shows the line
  /// once for all of it. A finished line (or end of input, as none) is then
  /// given by takeLine.
  void readInput();
  /// The line finished since the last call: a line, or none at end of input.
  std::optional<std::optional<std::string>> takeLine();

  /// Prints text (lines, with their line ends) above the prompt, keeping what
  /// has been typed.
  void printAbove(const std::string& text, bool toError);
  /// Tab's completion (the Windows console's own line input has none).
  void setCompleter(LineEditing::Completer completer);
  /// Drops the line being typed and shows a fresh prompt (Ctrl-C).
  void discardLine();

 private:
  /// Shows the prompt and the line; atLineStart: the cursor is known to be
  /// at the start of an empty terminal line.
  void redraw(bool atLineStart = false);

  std::string historyFile_;
  std::string prompt_;
  bool shown_ = false;
  LineEditing editing_;
  std::string pending_;  ///< read, not yet fed (after a finished line)
  std::optional<std::optional<std::string>> finished_;
  bool rawMode_ = false;
};

}  // namespace icdclient
