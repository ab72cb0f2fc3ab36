#include "server/session/reporting.h"

#include <cstdarg>
#include <cstdlib>

#include "common/console.h"
#include "server/idelink/ide_link.h"

namespace icdserver {

namespace {

ExitHook exitHook = nullptr;

}  // namespace

void fatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m16console::vprint(stderr, m16console::Encoding::gbk, format, args);
  va_end(args);
  sendText(EVENT_CHANNEL, "stoped$unexpected\n");
  exitProcess(FATAL_EXIT_STATUS);
}

// The console's texts are GBK (the IDE's users read them so); a console that
// shows another character set gets them converted.
void consoleMessage(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  m16console::vprint(stream, m16console::Encoding::gbk, format, args);
  va_end(args);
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
