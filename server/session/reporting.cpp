#include "server/session/reporting.h"

#include <cstdarg>
#include <cstdlib>

#include "server/idelink/ide_link.h"

namespace icdserver {

namespace {

ExitHook exitHook = nullptr;

}  // namespace

void fatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  sendText(EVENT_CHANNEL, "stoped$unexpected\n");
  exitProcess(FATAL_EXIT_STATUS);
}

void consoleMessage(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
}

ExitHook setExitHook(ExitHook hook) {
  ExitHook previous = exitHook;
  exitHook = hook;
  return previous;
}

void exitProcess(int status) {
  std::fflush(stdout);
  if (exitHook != nullptr) {
    exitHook(status);
  }
  std::exit(status);
}

}  // namespace icdserver
