// The debug-information step of the start sequence.
#pragma once

namespace icdserver {

/// Loads the debugged program's debug information from settings.objectPath
/// and settings.sourceDir. Its outcome is not examined.
void loadProgram();

}  // namespace icdserver
