/*
 * Turns caught signals into bytes on a pipe. install creates a non-blocking, close-on-exec pipe
 * once, and the handler writes each signal's number as one byte into the pipe's write end. handle
 * gives the read end to the waits, and take reads one byte back and maps it to a Signal, so take
 * and handle report nothing before install has succeeded.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "client/cli/signals.h"

namespace icdclient::signals {

namespace {

int pipeFds[2] = {-1, -1};

void onSignal(int number) {
  // errno is saved and restored because the write inside the handler could change it under the
  // code that was interrupted.
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool install() {
  if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read of a script on standard input ends
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(s, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  return true;
}

net::Handle handle() { return pipeFds[0]; }

Signal take() {
  char byte;
  if (pipeFds[0] < 0 || ::read(pipeFds[0], &byte, 1) != 1) {
    return Signal::None;
  }
  return byte == SIGINT ? Signal::Interrupt : Signal::Terminate;
}

}  // namespace icdclient::signals
