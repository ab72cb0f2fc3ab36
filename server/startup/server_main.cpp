#include "server/startup/server_main.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/cli.h"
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
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    m16cli::print_version("icdserver");
    return 0;
  }
  // Memory running out anywhere (the debug tables, a listing, a field copy)
  // ends the session the way every other fatal error does.
  std::set_new_handler([] { fatalError("malloc() function error.\n"); });
  // A bad command line fails at once, before anything listens. The IDE knows
  // the first line and the status; the rest is for the person reading it.
  const int parsed = parseCommandLine(argc, argv);
  const std::string problem = checkCommandLine(argc, argv);
  if (parsed != 0 || !problem.empty()) {
    fatalError("Command Parse Faile!\nicdserver: %s\nTry 'icdserver --help'.\n", problem.c_str());
  }
  limitBankCounts();
  startSession(LINK_WAIT_MS);
  mainLoop();
  // The receive thread shuts both connections down before the process ends.
  finishIdeLink();
  return 0;
}

}  // namespace icdserver
