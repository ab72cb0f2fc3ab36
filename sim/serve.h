// The line loops of icdsim: carry bytes between the line (a pseudo-terminal,
// or a TCP connection) and the device until a stop signal, the host's hang-up
// or the hang-up fault.
#pragma once

#include <string>

#include "common/net.h"
#include "sim/icd_device.h"
#include "sim/pty.h"

namespace icdsim {

enum class ServeEnd {
  Signal,       ///< SIGINT, SIGTERM or SIGHUP
  HostHangUp,   ///< the host closed the port (only with exitOnHangup)
  FaultHangUp,  ///< the hang-up fault closed the line
  Failed,       ///< the line failed; see error
};

/// Makes SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C, Ctrl-Break, closing
/// the console) end the loops (call once, before them). serve_posix.cpp,
/// serve_win32.cpp.
bool catchStopSignals(std::string& error);
/// Readable once a stop signal has come (after catchStopSignals).
m16net::Handle stopHandle();

/// The pseudo-terminal's loop (POSIX; elsewhere it fails at once).
ServeEnd serveLine(PseudoTerminal& pty, IcdDevice& device, bool exitOnHangup, Trace& trace, std::string& error);

/// The TCP loop (serve_tcp.cpp): one host connection at a time; another one
/// that comes meanwhile is closed at once. A host that closes its connection
/// after sending something has hung up.
ServeEnd serveTcp(m16net::TcpListener& listener, IcdDevice& device, bool exitOnHangup, Trace& trace,
                  std::string& error);

}  // namespace icdsim
