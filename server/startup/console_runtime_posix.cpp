#include <csignal>

#include "server/startup/server_main.h"

namespace icdserver {

bool initConsoleRuntime() {
  // A send to an IDE that has gone must fail with an error, not end the process.
  return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

}  // namespace icdserver
