// The prompt on the Windows console: the console's own line input (editing,
// and history on the arrow keys and F7), read by a thread of its own one
// line at a time while the prompt is shown, and handed to the main thread
// through a socket that its waits watch.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "client/cli/terminal.h"

namespace icdclient {

namespace {

/// Longest line kept; the rest of a longer one is dropped.
constexpr size_t kMaxLine = 65536;

/// The console's input is the process's: one reader serves every editor,
/// and lives until the process ends (a console read cannot be called off).
struct ConsoleReader {
  std::mutex mutex;
  std::condition_variable wanted;
  bool lineWanted = false;
  std::deque<std::optional<std::string>> lines;  ///< none: end of input
  net::Waker ready;

  static ConsoleReader& instance() {
    static ConsoleReader* reader = [] {
      auto* r = new ConsoleReader;
      r->ready.open();
      std::thread([r] { r->run(); }).detach();
      return r;
    }();
    return *reader;
  }

  /// Asks for a line; one read already and not taken yet is announced again.
  void want() {
    std::lock_guard lock(mutex);
    if (!lines.empty()) {
      ready.signal();
      return;
    }
    lineWanted = true;
    wanted.notify_all();
  }

  void run() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
      {
        std::unique_lock lock(mutex);
        wanted.wait(lock, [this] { return lineWanted; });
      }
      std::optional<std::string> line = readLine(input);
      std::lock_guard lock(mutex);
      lineWanted = false;
      lines.push_back(std::move(line));
      ready.signal();
      if (!lines.back()) {
        return;  // end of input
      }
    }
  }

  /// One line in the console's code page; none at the end of input (Ctrl-Z
  /// at the start of a line, or a console that has gone). A read that
  /// Ctrl-C cuts short is read again.
  static std::optional<std::string> readLine(HANDLE input) {
    std::wstring text;
    for (;;) {
      wchar_t buffer[512];
      DWORD n = 0;
      if (!ReadConsoleW(input, buffer, 512, &n, nullptr)) {
        if (GetLastError() == ERROR_OPERATION_ABORTED) {
          continue;
        }
        return std::nullopt;
      }
      if (n == 0) {
        continue;  // Ctrl-C: the handler has seen it
      }
      if (text.size() < kMaxLine) {
        text.append(buffer, n);
      }
      if (!text.empty() && text.back() == L'\n') {
        break;
      }
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
      text.pop_back();
    }
    if (!text.empty() && text.front() == L'\x1a') {
      return std::nullopt;
    }
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string line(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), line.data(), size, nullptr, nullptr);
    return line;
  }
};

std::optional<std::optional<std::string>> finished;

}  // namespace

bool interactiveTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The console keeps the history itself, for the life of its window.
void LineEditor::setCompleter(LineEditing::Completer) {}

LineEditor::LineEditor(std::string historyFile) : historyFile_(std::move(historyFile)) {
  ConsoleReader::instance();
}

LineEditor::~LineEditor() { hide(); }

void LineEditor::show(const std::string& prompt) {
  if (shown_) {
    return;
  }
  prompt_ = prompt;
  finished.reset();
  std::fputs(prompt_.c_str(), stdout);
  std::fflush(stdout);
  ConsoleReader::instance().want();
  shown_ = true;
}

void LineEditor::hide() { shown_ = false; }

net::Handle LineEditor::inputHandle() const { return ConsoleReader::instance().ready.handle(); }

void LineEditor::readInput() {
  ConsoleReader& reader = ConsoleReader::instance();
  std::lock_guard lock(reader.mutex);
  reader.ready.drain();
  if (shown_ && !reader.lines.empty()) {
    finished = std::move(reader.lines.front());
    reader.lines.pop_front();
  }
}

std::optional<std::optional<std::string>> LineEditor::takeLine() {
  std::optional<std::optional<std::string>> line = std::move(finished);
  finished.reset();
  return line;
}

void LineEditor::printAbove(const std::string& text, bool toError) {
  // The console cannot lift what is being typed above new output: the text
  // goes on a line of its own, then the prompt again.
  if (shown_) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  std::fputs(text.c_str(), toError ? stderr : stdout);
  std::fflush(toError ? stderr : stdout);
  if (shown_) {
    std::fputs(prompt_.c_str(), stdout);
    std::fflush(stdout);
  }
}

void LineEditor::discardLine() {
  if (!shown_) {
    return;
  }
  // Ctrl-C has ended the console's line already; the reader reads anew.
  std::fputs("^C\n", stdout);
  std::fputs(prompt_.c_str(), stdout);
  std::fflush(stdout);
  finished.reset();
}

}  // namespace icdclient
