// The interactive prompt, read so that the program can wait on the terminal,
// the event channel and signals together: line editing and history with
// libedit, a character at a time (terminal_posix.cpp), or the Windows
// console's own line input, a line at a time from a thread
// (terminal_win32.cpp).
#pragma once

#include <optional>
#include <string>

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

  /// Shows the prompt and takes input from now on.
  void show(const std::string& prompt);
  /// Stops taking input (the terminal is as it was), for a command's run.
  void hide();
  bool shown() const { return shown_; }

  /// Readable when readInput has something to read.
  net::Handle inputHandle() const;
  /// Reads what the terminal has. A finished line (or end of input, as none)
  /// is then given by takeLine.
  void readInput();
  /// The line finished since the last call: a line, or none at end of input.
  std::optional<std::optional<std::string>> takeLine();

  /// Prints text (lines, with their line ends) above the prompt, keeping what
  /// has been typed.
  void printAbove(const std::string& text, bool toError);
  /// Drops the line being typed and shows a fresh prompt (Ctrl-C).
  void discardLine();

 private:
  std::string historyFile_;
  std::string prompt_;
  bool shown_ = false;
};

}  // namespace icdclient
