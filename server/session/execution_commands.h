// Commands that move the target (run, halt, reset, the steps) and manage the
// single user breakpoint, and the routines that keep the stopping place in the
// user's own source code. Each handler takes the command's argument text.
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

/// The program counter once the target stands in user source code.
int settleHalt();
/// 0 when p is a legal place to stand after the instruction at a ran, 1 when not.
int flowCheck(int a, int p);

}  // namespace icdserver
