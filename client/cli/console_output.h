// icdclient's output to the terminal: normal lines on standard output,
// failures on standard error, above the prompt while it is shown; lines from
// the started programs' threads are queued while the prompt is shown and
// printed by the main thread.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "client/cli/session.h"
#include "client/cli/terminal.h"
#include "client/net.h"

namespace icdclient {

class ConsoleOutput : public Output {
 public:
  ConsoleOutput();
  ~ConsoleOutput() override;

  void line(const std::string& text) override;
  void error(const std::string& text) override;
  /// Put before failures (a script's "FILE:LINE: ").
  void setErrorPrefix(std::string prefix) { errorPrefix_ = std::move(prefix); }

  /// From any thread.
  void fromThread(const std::string& text, bool isError);
  /// Readable while lines from threads wait to be printed.
  net::Handle wakeHandle() const { return wake_.handle(); }
  /// Prints the waiting lines (main thread).
  void drain();

  /// While set and shown, output goes above the editor's prompt.
  void attach(LineEditor* editor);
  /// Collects output until release(), which prints it above the prompt in
  /// one piece (the prompt is redrawn once, not after every line).
  void hold() { held_ = true; }
  void release();

 private:
  void print(const std::string& text, bool isError);

  std::mutex mutex_;
  LineEditor* editor_ = nullptr;
  std::deque<std::pair<std::string, bool>> queued_;
  size_t droppedLines_ = 0;
  net::Waker wake_;
  std::string errorPrefix_;
  bool held_ = false;
  std::string heldOut_;
  std::string heldError_;
};

}  // namespace icdclient
