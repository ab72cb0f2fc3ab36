/*
 * Opens a POSIX pseudo-terminal pair as the device end of the line. open creates and unlocks the
 * master, opens the slave itself to set raw mode and keeps that descriptor, then makes the master
 * non-blocking. Any failing step closes both descriptors and names the step in error_.
 * releaseSlave and discardUnread work on that held slave, or, once it is released, through the
 * slave path.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/pty.h"

namespace icdsim {

const bool PSEUDO_TERMINALS = true;

bool PseudoTerminal::open() {
  // Closing first lets open be called again without leaking the previous pair.
  close();
  auto fail = [this](const char* step) {
    error_ = std::string(step) + ": " + std::strerror(errno);
    close();
    return false;
  };
  // O_NOCTTY keeps the terminal from becoming icdsim's controlling terminal; the slave is opened
  // the same way.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) {
    return fail("posix_openpt");
  }
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    return fail("grantpt");
  }
  const char* name = ::ptsname(master_);
  if (name == nullptr) {
    return fail("ptsname");
  }
  slavePath_ = name;
  // Raw mode is set through the slave, because the line settings belong to the terminal the host
  // opens.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    return fail("open slave");
  }
  termios tio{};
  if (::tcgetattr(slave_, &tio) != 0) {
    return fail("tcgetattr");
  }
  ::cfmakeraw(&tio);
  if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
    return fail("tcsetattr");
  }
  const int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) {
    return fail("fcntl");
  }
  return true;
}

void PseudoTerminal::releaseSlave() {
  if (slave_ >= 0) {
    ::close(slave_);
    slave_ = -1;
  }
}

// TCIFLUSH on the slave drops the bytes the master wrote that no reader has taken.
bool PseudoTerminal::discardUnread() {
  if (slave_ >= 0) {
    return ::tcflush(slave_, TCIFLUSH) == 0;
  }
  // The slave's input queue outlives its last close: reach it for a moment.
  const int fd = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool done = ::tcflush(fd, TCIFLUSH) == 0;
  ::close(fd);
  return done;
}

void PseudoTerminal::close() {
  if (slave_ >= 0) {
    ::close(slave_);
    slave_ = -1;
  }
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

}  // namespace icdsim
