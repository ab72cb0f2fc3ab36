// The debug-information step of the start sequence.
#pragma once

namespace icdserver {

/// Loads the debugged program's debug information from settings.objectPath
/// and settings.sourceDir. Its outcome is not examined: an object that is
/// malformed or cannot be read ends the process with status 1 after the
/// library's message (standard output, and standard error as every fatal
/// error) and "stoped$unexpected\n" on the event channel.
void loadProgram();

}  // namespace icdserver
