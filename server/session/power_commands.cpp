// Power and session commands. Not built yet: each answers "ng\n".
#include "server/session/power_commands.h"

#include "server/session/handler_stub.h"

namespace icdserver {

int startTarget(const std::string&) { return replyNotAvailable("start"); }
int setVoltage(const std::string&) { return replyNotAvailable("voltage"); }
int stopSession(const std::string&) { return replyNotAvailable("stop"); }

}  // namespace icdserver
