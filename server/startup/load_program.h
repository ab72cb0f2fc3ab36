// The debug-information step of the start sequence.
#pragma once

namespace icdserver {

/// Loads the debugged program's debug information from settings.objectPath
/// and settings.sourceDir. Its outcome is not examined: an object that is
/// malformed or cannot be read ends the process with status 1 after the
/// library's message (standard output, and standard error as every fatal
/// error) and "stoped$unexpected\n" on the event channel.
/// Then warnIfNoSourceFound.
void loadProgram();

/// One console line on standard output when not one file that the line
/// entries name is found in sourceDir or its parent (every stop would count
/// as library code), naming the files expected. Nothing without line entries.
void warnIfNoSourceFound();

}  // namespace icdserver
