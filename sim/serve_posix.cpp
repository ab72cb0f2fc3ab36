#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/serve.h"

namespace icdsim {

namespace {

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
  errno = saved;
}

/// How long the loop sleeps at most, so that a stalled frame gets dropped.
constexpr int QUIET_POLL_MS = 100;
/// How long a write may wait for the host to make room.
constexpr int WRITE_WAIT_MS = 2000;

bool writeAll(int fd, const Bytes& bytes, std::string& error) {
  size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WRITE_WAIT_MS);
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      error = std::string("write: ") + std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return true;  // the host reads nothing: what it will not take is dropped
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 20);
  }
  return true;
}

}  // namespace

m16net::Handle stopHandle() { return stopPipe[0]; }

bool catchStopSignals(std::string& error) {
  if (::pipe(stopPipe) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  for (int fd : stopPipe) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);  // a closed terminal session: end cleanly, reports written
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

// The own slave descriptor is let go when the first host sends its first
// byte; from then on the master reports a hang-up whenever no host holds the
// port, which is how a host's leaving is seen.
ServeEnd serveLine(PseudoTerminal& pty, IcdDevice& device, bool exitOnHangup, Trace& trace, std::string& error) {
  bool hostPresent = false;
  Bytes out;
  for (;;) {
    pollfd fds[2] = {{pty.master(), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, stopPipe[0] >= 0 ? 2 : 1, QUIET_POLL_MS);
    if (ready < 0 && errno != EINTR) {
      error = std::string("poll: ") + std::strerror(errno);
      return ServeEnd::Failed;
    }
    if (stopPipe[0] >= 0 && (fds[1].revents & POLLIN) != 0) {
      trace.note("stop signal");
      return ServeEnd::Signal;
    }
    bool hungUp = (fds[0].revents & (POLLHUP | POLLERR)) != 0 && (fds[0].revents & POLLIN) == 0;
    if ((fds[0].revents & POLLIN) != 0) {
      uint8_t chunk[512];
      const ssize_t n = ::read(pty.master(), chunk, sizeof chunk);
      if (n > 0) {
        pty.releaseSlave();
        hostPresent = true;
        out.clear();
        device.receive(chunk, static_cast<size_t>(n), out);
        if (device.hangUpDue()) {
          pty.close();
          return ServeEnd::FaultHangUp;
        }
        if (!out.empty() && !writeAll(pty.master(), out, error)) {
          return ServeEnd::Failed;
        }
        continue;
      }
      if (n == 0 || errno == EIO) {
        hungUp = true;
      } else if (errno != EAGAIN && errno != EINTR) {
        error = std::string("read: ") + std::strerror(errno);
        return ServeEnd::Failed;
      }
    }
    if (hungUp) {
      if (hostPresent) {
        trace.note("the host closed the port");
        if (exitOnHangup) {
          return ServeEnd::HostHangUp;
        }
        hostPresent = false;
        device.restart();
        if (!pty.discardUnread()) {
          trace.note("what the host left unread could not be dropped");
        }
      }
      // No host holds the port: look again a little later.
      ::poll(nullptr, 0, QUIET_POLL_MS);
    }
    device.idle();
  }
}

}  // namespace icdsim
