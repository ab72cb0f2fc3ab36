// Execution control. Not built yet: the handlers answer "ng\n" and the
// routines of the stop report take the simplest sound course.
#include "server/session/execution_commands.h"

#include "server/icdlink/icd_operations.h"
#include "server/session/handler_stub.h"

namespace icdserver {

int setBreakpointAtLine(const std::string&) { return replyNotAvailable("set breakpoint"); }
int clearBreakpoint(const std::string&) { return replyNotAvailable("clear breakpoint"); }
int haltTarget(const std::string&) { return replyNotAvailable("halt"); }
int resetTarget(const std::string&) { return replyNotAvailable("reset"); }
int runTarget(const std::string&) { return replyNotAvailable("run"); }
int stepInto(const std::string&) { return noteNotAvailable("step into"); }
int stepOut(const std::string&) { return noteNotAvailable("step out"); }
int stepOver(const std::string&) { return noteNotAvailable("step over"); }

// Until library code and the reserved area are handled, the target is taken
// to stand wherever it halted.
int settleHalt() { return IcdGetPC(); }

int flowCheck(int, int) { return 0; }

}  // namespace icdserver
