// The entry point of icdserver, as a function so that tests can drive it.
#pragma once

namespace icdserver {

/// Runs one debug session and returns the process exit status: 0 when the
/// session ends, 1 when the console cannot be set up. Fatal errors end the
/// process inside with status -1.
int serverMain(int argc, char** argv);

/// Prepares the process's console and signals; false when that fails.
bool initConsoleRuntime();

}  // namespace icdserver
