// The line loop of icdsim: carries bytes between the pseudo-terminal and the
// device until a stop signal, the host's hang-up or the hang-up fault.
#pragma once

#include <string>

#include "sim/icd_device.h"
#include "sim/pty.h"

namespace icdsim {

enum class ServeEnd {
  Signal,       ///< SIGINT, SIGTERM or SIGHUP
  HostHangUp,   ///< the host closed the port (only with exitOnHangup)
  FaultHangUp,  ///< the hang-up fault closed the line
  Failed,       ///< the line failed; see error
};

/// Makes SIGINT, SIGTERM and SIGHUP end serveLine (call once, before it).
bool catchStopSignals(std::string& error);

ServeEnd serveLine(PseudoTerminal& pty, IcdDevice& device, bool exitOnHangup, Trace& trace, std::string& error);

}  // namespace icdsim
