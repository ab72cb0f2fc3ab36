#include "server/startup/load_program.h"

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "objlib/messages.h"
#include "server/debuginfo/debug_tables.h"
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

/// Most file names the missing-sources line lists.
constexpr size_t FILES_NAMED = 8;

}  // namespace

void warnIfNoSourceFound() {
  std::vector<std::string_view> files;  // in the order of their first address
  std::set<std::string_view> seen;
  for (const auto& [address, record] : line_table) {
    if (record == nullptr || record->file == nullptr || *record->file == '\0' || !seen.insert(record->file).second) {
      continue;
    }
    if (!source_missing(record->file)) {
      return;  // one is enough: stops can land in the user's code
    }
    files.push_back(record->file);
  }
  if (files.empty()) {
    return;
  }
  std::string names;
  for (size_t i = 0; i < files.size() && i < FILES_NAMED; ++i) {
    names += (i == 0 ? "" : ", ") + std::string(files[i]);
  }
  if (files.size() > FILES_NAMED) {
    names += " and " + std::to_string(files.size() - FILES_NAMED) + " more";
  }
  consoleMessage(stdout,
                 "Warning: none of the program's source files (%s) is in %s or its parent folder; every stop will "
                 "count as library code.\n",
                 names.c_str(), settings.sourceDir.c_str());
}

void loadProgram() {
  const FatalLibraryExits fatal;
  load_debug_info(settings.objectPath.c_str());
  warnIfNoSourceFound();
}

}  // namespace icdserver
