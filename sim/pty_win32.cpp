// Windows has no pseudo-terminals: opening one fails, and icdsim serves a TCP
// port instead (serve_tcp.cpp).
#include "sim/pty.h"

namespace icdsim {

const bool PSEUDO_TERMINALS = false;

bool PseudoTerminal::open() {
  error_ = "Windows has no pseudo-terminals (use --listen)";
  return false;
}

void PseudoTerminal::close() {}
void PseudoTerminal::releaseSlave() {}
bool PseudoTerminal::discardUnread() { return false; }

}  // namespace icdsim
