#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "client/cli/terminal.h"

namespace icdclient {

namespace {

// libedit calls back a plain function; one editor exists at a time.
std::optional<std::optional<std::string>> finished;

void onLine(char* line) {
  if (line == nullptr) {
    finished = std::optional<std::string>();
    return;
  }
  finished = std::optional<std::string>(line);
  if (*line != '\0') {
    add_history(line);
  }
  std::free(line);
}

}  // namespace

bool interactiveTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

LineEditor::LineEditor(std::string historyFile) : historyFile_(std::move(historyFile)) {
  rl_catch_signals = 0;  // Ctrl-C is the program's (it halts a running target)
  rl_readline_name = "icdclient";
  using_history();
  stifle_history(1000);
  if (!historyFile_.empty()) {
    read_history(historyFile_.c_str());
  }
}

LineEditor::~LineEditor() {
  hide();
  if (!historyFile_.empty()) {
    write_history(historyFile_.c_str());
  }
}

void LineEditor::show(const std::string& prompt) {
  if (shown_) {
    return;
  }
  prompt_ = prompt;
  finished.reset();
  rl_callback_handler_install(prompt_.c_str(), onLine);
  shown_ = true;
}

void LineEditor::hide() {
  if (shown_) {
    rl_callback_handler_remove();
    shown_ = false;
  }
}

net::Handle LineEditor::inputHandle() const { return STDIN_FILENO; }

void LineEditor::readInput() {
  if (shown_) {
    rl_callback_read_char();
  }
}

std::optional<std::optional<std::string>> LineEditor::takeLine() {
  std::optional<std::optional<std::string>> line = std::move(finished);
  finished.reset();
  return line;
}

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
  rl_forced_update_display();  // the prompt and the typed text again
}

void LineEditor::discardLine() {
  if (!shown_) {
    return;
  }
  rl_callback_handler_remove();
  std::fputs("^C\n", stdout);
  std::fflush(stdout);
  finished.reset();
  rl_callback_handler_install(prompt_.c_str(), onLine);
}

}  // namespace icdclient
