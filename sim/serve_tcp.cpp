// The TCP line of icdsim: a raw serial server with the device behind it, as
// socat or ser2net put a real ICD on the network. One host at a time; the
// device starts afresh for each.
#include "sim/serve.h"

namespace icdsim {

namespace {

/// How long the loop sleeps at most, so that a stalled frame gets dropped.
constexpr int QUIET_POLL_MS = 100;
/// How long a send may wait for the host to make room; what it will not
/// take is dropped.
constexpr int SEND_WAIT_MS = 2000;

}  // namespace

ServeEnd serveTcp(m16net::TcpListener& listener, IcdDevice& device, bool exitOnHangup, Trace& trace,
                  std::string& error) {
  m16net::TcpStream host;
  bool hostUsedIt = false;
  Bytes out;
  for (;;) {
    const m16net::Handle handles[3] = {stopHandle(), listener.handle(), host.handle()};
    bool ready[3] = {};
    if (m16net::waitReadable(handles, ready, 3, QUIET_POLL_MS) < 0) {
      error = "wait: " + m16net::errorText(m16net::lastError());
      return ServeEnd::Failed;
    }
    if (ready[0]) {
      trace.note("stop signal");
      return ServeEnd::Signal;
    }
    if (ready[1]) {
      m16net::TcpStream incoming = listener.accept();
      if (incoming.isOpen() && host.isOpen()) {
        trace.note("a second host was turned away");  // as a serial port held by another program
      } else if (incoming.isOpen()) {
        host = std::move(incoming);
        hostUsedIt = false;
        trace.note("a host connected");
      }
    }
    if (ready[2] && host.isOpen()) {
      uint8_t chunk[512];
      const long n = host.receive(reinterpret_cast<char*>(chunk), sizeof chunk, 0);
      if (n > 0) {
        hostUsedIt = true;
        out.clear();
        device.receive(chunk, static_cast<size_t>(n), out);
        if (device.hangUpDue()) {
          host.close();
          return ServeEnd::FaultHangUp;
        }
        if (!out.empty()) {
          // A host that takes nothing, or has gone, shows at the next receive.
          host.sendAll(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), SEND_WAIT_MS);
        }
        continue;
      }
      if (n != m16net::kTimedOut) {
        host.close();
        trace.note("the host closed the connection");
        if (hostUsedIt && exitOnHangup) {
          return ServeEnd::HostHangUp;
        }
        device.restart();
      }
    }
    device.idle();
  }
}

}  // namespace icdsim
