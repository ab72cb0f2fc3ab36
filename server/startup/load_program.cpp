#include "server/startup/load_program.h"

#include "objlib/messages.h"
#include "server/debuginfo/loader.h"
#include "server/idelink/ide_link.h"
#include "server/session/reporting.h"
#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

// The library's reports keep their place on the console (standard output);
// an object that cannot be used is also a fatal error like any other: its
// message goes to standard error as well, and the IDE is told.
void reportLikeAFatalError(m16::report_kind kind, const char* message) {
  m16::print_report(kind, message);
  if (kind == m16::report_kind::error) {
    consoleMessage(stderr, "error: %s\n", message);
  }
}

void endLikeAFatalError(int status) {
  sendText(EVENT_CHANNEL, "stoped$unexpected\n");
  exitProcess(status);
}

/// Routes the library's reports and exits through the two functions above for
/// its lifetime.
class FatalLibraryExits {
 public:
  FatalLibraryExits()
      : sink_(m16::set_report_sink(reportLikeAFatalError)), exit_(m16::set_exit_handler(endLikeAFatalError)) {}
  ~FatalLibraryExits() {
    m16::set_report_sink(sink_);
    m16::set_exit_handler(exit_);
  }
  FatalLibraryExits(const FatalLibraryExits&) = delete;
  FatalLibraryExits& operator=(const FatalLibraryExits&) = delete;

 private:
  m16::report_sink sink_;
  m16::exit_handler exit_;
};

}  // namespace

void loadProgram() {
  const FatalLibraryExits fatal;
  load_debug_info(settings.objectPath.c_str());
}

}  // namespace icdserver
