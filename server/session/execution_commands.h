// Commands that move the target (run, halt, reset, the steps) and manage the
// single user breakpoint. Each handler takes the command's argument text; the
// routines they share with the stop report are in stepping.h.
#pragma once

#include <string>

namespace icdserver {

int setBreakpointAtLine(const std::string& arguments);  ///< index 0
int clearBreakpoint(const std::string& arguments);      ///< index 1
int haltTarget(const std::string& arguments);           ///< index 2
int resetTarget(const std::string& arguments);          ///< index 12
/// Index 13. 0 when the target was resumed; the main loop then sends "run$client\n".
int runTarget(const std::string& arguments);
int stepInto(const std::string& arguments);  ///< index 17; "ok\n" is already sent
int stepOut(const std::string& arguments);   ///< index 18; "ok\n" is already sent
int stepOver(const std::string& arguments);  ///< index 19; "ok\n" is already sent

}  // namespace icdserver
