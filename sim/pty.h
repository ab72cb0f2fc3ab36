// A pseudo-terminal as the device end of a serial line: the device reads and
// writes the master; the host opens the slave path as its serial port.
#pragma once

#include <string>

namespace icdsim {

/// False where the system has no pseudo-terminals (Windows, pty_win32.cpp):
/// there the line is a TCP port.
extern const bool PSEUDO_TERMINALS;

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal() { close(); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  /// Creates the pair and puts the line in raw mode. It keeps a slave
  /// descriptor of its own, so that the master never reads a hang-up while
  /// the host closes and reopens the port. False with error() on failure.
  bool open();
  void close();

  /// Closes the pair's own slave descriptor: from then on the master reads a
  /// hang-up once no one else holds the slave open.
  void releaseSlave();
  /// Drops the bytes sent to the host that the host has not read, so that the
  /// next host does not find them. False when that cannot be done (the
  /// slave is held for exclusive use).
  bool discardUnread();

  /// The master descriptor (non-blocking), or -1.
  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  const std::string& error() const { return error_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::string error_;
};

}  // namespace icdsim
