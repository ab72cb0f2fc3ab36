// icddap: the Debug Adapter Protocol on standard input and output, for
// editors, on top of icdserver's text protocol (docs/icddap.md).
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "client/dap/adapter.h"
#include "client/dap/framing.h"
#include "common/cli.h"

namespace {

const char kUsage[] =
    "Usage: icddap         (started by an editor)\n"
    "       icddap --help | --version\n"
    "\n"
    "A debug adapter for editors: speaks the Debug Adapter Protocol on standard\n"
    "input and output, and starts icdserver (and the virtual ICD icdsim) or\n"
    "attaches to a running icdserver as the launch or attach request asks.\n"
    "Editors start it; docs/icddap.md lists the requests and their arguments.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Exit status:\n"
    "  0  the editor ended the session (disconnect, or the end of its input);\n"
    "     failed requests are answered as such and do not end icddap\n"
    "  2  wrong usage\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      m16cli::print_version("icddap");
      return 0;
    }
    return m16cli::usage_error("icddap", "unexpected argument '%s'", argv[i]);
  }
  std::signal(SIGPIPE, SIG_IGN);  // an editor that leaves is seen as the input's end

  icddap::Writer writer(STDOUT_FILENO);
  icddap::Adapter adapter(writer);
  icddap::Framer framer;
  char buffer[65536];
  bool inputOpen = true;
  while (inputOpen && !adapter.done()) {
    while (std::optional<icddap::Frame> frame = framer.next()) {
      if (frame->error.empty()) {
        adapter.handleMessage(frame->body);
      } else {
        adapter.handleFramingError(frame->error);
      }
      if (adapter.done()) {
        break;
      }
    }
    if (adapter.done()) {
      break;
    }
    if (adapter.eventBuffered()) {
      adapter.pollEvents();
      continue;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {static_cast<int>(adapter.eventHandle()), POLLIN, 0}};
    const nfds_t count = adapter.eventHandle() == icdclient::net::kInvalid ? 1 : 2;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "icddap: poll: %s\n", std::strerror(errno));
      break;
    }
    if (count == 2 && fds[1].revents != 0) {
      adapter.pollEvents();
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        inputOpen = false;
      } else {
        framer.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  adapter.shutdown();
  return 0;
}
