// The start sequence: from the parsed command line to the first command.
#pragma once

#include "server/idelink/ide_link.h"

namespace icdserver {

/// Opens the IDE link (waiting up to linkWaitMs for each connection), opens
/// the ICD, loads the debug information, announces "debuggerStarted\n", then
/// waits for the first command: the start command is run, anything else ends
/// the session (stopRequested). Every failure is a fatal error.
void startSession(int linkWaitMs = LINK_WAIT_MS);

}  // namespace icdserver
