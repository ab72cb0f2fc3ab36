#include "server/startup/server_main.h"

namespace icdserver {

// The console is ready as the process starts; sockets raise no signals.
bool initConsoleRuntime() { return true; }

}  // namespace icdserver
