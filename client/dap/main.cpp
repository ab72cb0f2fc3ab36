// icddap: the Debug Adapter Protocol on standard input and output, for
// editors, on top of icdserver's text protocol (docs/icddap.md).
#include <cstdio>
#include <cstring>

#include "client/dap/adapter.h"
#include "client/dap/framing.h"
#include "client/dap/stdio.h"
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

// Only the first argument is examined: it is "--help" or "--version", or the run ends with a usage
// error, so "--help --bogus" still prints the help.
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
  icddap::prepareStandardStreams();  // an editor that leaves is seen as the input's end

  icddap::StandardInput input;
  icddap::Writer writer(1);
  icddap::Adapter adapter(writer);
  icddap::Framer framer;
  char buffer[65536];
  bool inputOpen = true;
  // Each pass first handles every complete frame already in the framer, then waits, so a single
  // read that brought several messages has all of them handled before the next wait.
  while (inputOpen && !adapter.done()) {
    while (std::optional<icddap::Frame> frame = framer.next()) {
      if (frame->error.empty()) {
        adapter.handleMessage(frame->body);
      } else {
        adapter.handleFramingError(frame->error);
      }
      // A message such as disconnect can end the session partway through the buffer; frames after
      // it are left unhandled.
      if (adapter.done()) {
        break;
      }
    }
    if (adapter.done()) {
      break;
    }
    // When the adapter already holds events, the blocking wait is skipped and they are polled at
    // once.
    if (adapter.eventBuffered()) {
      adapter.pollEvents();
      continue;
    }
    const icdclient::net::Handle handles[2] = {input.handle(), adapter.eventHandle()};
    bool ready[2] = {};
    // A timeout of -1 waits without limit; a failed wait leaves the loop and still ends through
    // shutdown with status 0.
    if (m16net::waitReadable(handles, ready, 2, -1) < 0) {
      std::fprintf(stderr, "icddap: wait: %s\n", m16net::errorText(m16net::lastError()).c_str());
      break;
    }
    // When both are ready, server events are handled before the editor's input is read.
    if (ready[1]) {
      adapter.pollEvents();
    }
    if (ready[0]) {
      // A result of -1 (nothing there after all) is neither data nor the end, and the loop simply
      // waits again.
      const long n = input.read(buffer, sizeof buffer);
      if (n == 0) {
        inputOpen = false;
      } else if (n > 0) {
        framer.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  // Reached on disconnect, at the end of input or after a failed wait; every one of these paths
  // exits with 0.
  adapter.shutdown();
  return 0;
}
