// The session's main loop: each pass reports a stop of the target if there is
// one, then runs at most one IDE command.
#pragma once

#include <string>

namespace icdserver {

/// Runs passes until stopRequested is set.
void mainLoop();
/// One pass of the loop (tests drive it pass by pass).
void mainLoopPass();

/// Asks the ICD whether the target is halted and, after a resume whose stop is
/// still unreported, sends the "suspended" event.
void reportStopIfHalted();

/// Runs the command of a decoded chunk: the handler of the index, with what the
/// main loop adds around it. Used by the loop and by the start sequence.
void runCommand(int index, const std::string& arguments);

}  // namespace icdserver
