// The server's two reporting routines, and the one way the server ends the
// process so that tests can watch it happen.
#pragma once

#include <cstdio>

namespace icdserver {

/// Exit status of every fatal error (255 as a POSIX shell sees it).
constexpr int FATAL_EXIT_STATUS = -1;

/// Writes the message to standard error, sends "stoped$unexpected\n" on the
/// event channel (nothing happens when the link is down) and ends the process
/// with FATAL_EXIT_STATUS.
[[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes the message to the stream (standard output in every use) and flushes it.
void consoleMessage(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Where exitProcess goes before std::exit. A hook must not return; tests
/// install one that throws, so that fatal errors can run in-process.
using ExitHook = void (*)(int status);
/// Installs hook (null: none) and returns the previous one.
ExitHook setExitHook(ExitHook hook);
/// Ends the process with status, through the hook when one is installed.
[[noreturn]] void exitProcess(int status);

}  // namespace icdserver
