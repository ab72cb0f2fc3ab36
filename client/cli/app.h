// icdclient from its options to its exit status: starting or connecting to
// the server, the scripts, the prompt, and the end of everything.
#pragma once

#include "client/cli/options.h"

namespace icdclient {

int runClient(const Options& options);

}  // namespace icdclient
