/*
 * Runs the start sequence up to the first IDE command. It prints where it listens, opens both IDE
 * connections, finds the ICD and loads debug information. It then sends "debuggerStarted" on the
 * event channel and blocks until the request channel delivers a non-empty chunk. Only a start
 * command is run, and each earlier failure goes through fatalError.
 */
#include "server/startup/start_session.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/icdlink/abandon.h"
#include "server/icdlink/icd_operations.h"
#include "server/session/main_loop.h"
#include "server/session/protocol.h"
#include "server/session/reporting.h"
#include "server/startup/load_program.h"
#include "server/startup/server_settings.h"

namespace icdserver {

void startSession(int linkWaitMs) {
  const char* address = std::getenv(BIND_ADDRESS_VARIABLE);
  // An unset or empty variable shows the default address instead.
  consoleMessage(stdout, "Waiting for the IDE on %s, ports %d (requests) and %d (events)...\n",
                 address != nullptr && *address != '\0' ? address : DEFAULT_BIND_ADDRESS, settings.requestPort,
                 settings.eventPort);
  if (openIdeLink(settings.requestPort, settings.eventPort, linkWaitMs) != 0) {
    fatalError("Socket Communicate Failed!\n");
  }
  if (IcdFindAndOpen() != 0) {
    fatalError("Debugger No Find!\n");
  }
  loadProgram();
  sendText(EVENT_CHANNEL, "debuggerStarted\n");
  consoleMessage(stdout, "Start Debugger Success!\n");

  std::string chunk;
  for (;;) {
    // Negative means the link failed; a zero-length chunk is skipped and the wait repeats.
    const int length = waitChunk(REQUEST_CHANNEL, chunk);
    if (length < 0) {
      fatalError("Socket Communicate Failed!\n");
    }
    if (length > 0) {
      break;
    }
  }
  const int index = decodeCommand(chunk, argumentText);
  if (index != CMD_START) {
    // Quietly: no reply, and the main loop ends at once.
    requestStop();
    return;
  }
  try {
    runCommand(index, argumentText);
  } catch (const CommandAbandoned&) {
    // The main loop reads the halt or stop request that caused this.
  }
}

}  // namespace icdserver
