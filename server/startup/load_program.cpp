#include "server/startup/load_program.h"

#include "server/debuginfo/loader.h"
#include "server/startup/server_settings.h"

namespace icdserver {

void loadProgram() { load_debug_info(settings.objectPath.c_str()); }

}  // namespace icdserver
