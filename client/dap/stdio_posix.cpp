/*
 * Standard streams on POSIX: SIGPIPE is ignored, so writing to an editor that has gone fails with
 * an error instead of ending the process; writes loop until every byte is out, retrying on EINTR;
 * and reads come straight from descriptor 0, which the main loop waits on directly.
 */
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "client/dap/stdio.h"

namespace icddap {

void prepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A zero-byte write counts as a failure, so the loop cannot spin without progress.
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

StandardInput::StandardInput() = default;
StandardInput::~StandardInput() = default;

icdclient::net::Handle StandardInput::handle() const { return STDIN_FILENO; }

long StandardInput::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n < 0 ? 0 : static_cast<long>(n);  // a failed read ends the input
  }
}

}  // namespace icddap
