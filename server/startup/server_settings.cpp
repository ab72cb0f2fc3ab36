/*
 * Defines the one global settings object with its member defaults.
 */
#include "server/startup/server_settings.h"

namespace icdserver {

ServerSettings settings;

}  // namespace icdserver
