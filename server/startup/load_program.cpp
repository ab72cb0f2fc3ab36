#include "server/startup/load_program.h"

namespace icdserver {

void loadProgram() {
  // LOADER HOOK: the debug-information loader is wired in here, as
  //   load_debug_info(settings.objectPath.c_str());
  // Until then the tables stay empty and every stop has no source line.
}

}  // namespace icdserver
