#include "server/startup/server_main.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/session/main_loop.h"
#include "server/session/reporting.h"
#include "server/startup/command_line.h"
#include "server/startup/start_session.h"

namespace icdserver {

int serverMain(int argc, char** argv) {
  if (!initConsoleRuntime()) {
    std::fputs("Fatal Error: MFC initialization failed\n", stderr);
    return 1;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(commandLineUsage(), stdout);
    return 0;
  }
  // Memory running out anywhere (the debug tables, a listing, a field copy)
  // ends the session the way every other fatal error does.
  std::set_new_handler([] { fatalError("malloc() function error.\n"); });
  if (parseCommandLine(argc, argv) != 0) {
    fatalError("Command Parse Faile!\n");
  }
  limitBankCounts();
  startSession(LINK_WAIT_MS);
  mainLoop();
  // The receive thread shuts both connections down before the process ends.
  finishIdeLink();
  return 0;
}

}  // namespace icdserver
