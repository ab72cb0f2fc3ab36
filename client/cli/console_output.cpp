/*
 * Sends each piece of text one of three ways: into per-stream buffers while held, above the
 * editor's prompt while one is attached and shown, or straight to stdout or stderr. Other threads
 * never print while an editor is attached. They queue lines under the mutex and signal the waker,
 * and the main thread prints them in drain().
 */
#include "client/cli/console_output.h"

#include <cstdio>

namespace icdclient {

namespace {

// Lines from threads beyond this between two drains are only counted and reported as one summary
// line.
constexpr size_t kMaxQueued = 256;

}  // namespace

ConsoleOutput::ConsoleOutput() { wake_.open(); }

ConsoleOutput::~ConsoleOutput() = default;

void ConsoleOutput::print(const std::string& text, bool isError) {
  // release() prints the whole normal buffer before the whole failure buffer, so their order
  // relative to each other is not kept within a block.
  if (held_) {
    // Failures and normal lines keep their streams; a block holds few of the former.
    (isError ? heldError_ : heldOut_) += text;
    return;
  }
  if (editor_ != nullptr && editor_->shown()) {
    editor_->printAbove(text, isError);
    return;
  }
  std::FILE* stream = isError ? stderr : stdout;
  if (isError) {
    std::fflush(stdout);  // keep the order of the two streams on one terminal
  }
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

void ConsoleOutput::line(const std::string& text) { print(text + "\n", false); }

void ConsoleOutput::error(const std::string& text) { print(errorPrefix_ + text + "\n", true); }

void ConsoleOutput::fromThread(const std::string& text, bool isError) {
  std::lock_guard lock(mutex_);
  // Without an editor a thread prints at once, under the lock, so lines from two threads never
  // mix.
  if (editor_ == nullptr) {
    std::FILE* stream = isError ? stderr : stdout;
    std::fputs((text + "\n").c_str(), stream);
    std::fflush(stream);
    return;
  }
  if (queued_.size() >= kMaxQueued) {
    ++droppedLines_;
    return;
  }
  queued_.emplace_back(text + "\n", isError);
  wake_.signal();
}

void ConsoleOutput::drain() {
  // The waker is cleared before the queue is taken, so a line queued after the swap signals it
  // again rather than waiting unseen.
  wake_.drain();
  std::deque<std::pair<std::string, bool>> lines;
  size_t dropped;
  {
    std::lock_guard lock(mutex_);
    lines.swap(queued_);
    dropped = droppedLines_;
    droppedLines_ = 0;
  }
  for (const auto& [text, isError] : lines) {
    print(text, isError);
  }
  if (dropped > 0) {
    print("(" + std::to_string(dropped) + " more lines of program output not shown)\n", true);
  }
}

void ConsoleOutput::release() {
  held_ = false;
  std::string out;
  std::string error;
  out.swap(heldOut_);
  error.swap(heldError_);
  if (!out.empty()) {
    print(out, false);
  }
  if (!error.empty()) {
    print(error, true);
  }
}

void ConsoleOutput::attach(LineEditor* editor) {
  // The lock makes fromThread see either the old editor or the new one for a whole call.
  std::lock_guard lock(mutex_);
  editor_ = editor;
}

}  // namespace icdclient
