// The routines behind the execution commands and the stop report: waiting for
// the target to halt, judging whether the program counter went where an
// instruction can send it, walking the program image to the return that ends
// the current routine, and carrying a halted target out of library code and
// the monitor's reserved area into the user's own source.
#pragma once

namespace icdserver {

/// Status queries a handler makes before it gives the ICD up.
constexpr int HALT_QUERIES = 10;

/// Returns once IcdQueryHalted reports the target halted, asking at most n
/// times; otherwise the fatal error "Debugger Buy,no responsion!\n".
void waitHalted(int n);

/// 0 when p is a legal place for the target to stand after the instruction at
/// a ran, 1 when it is not.
int flowCheck(int a, int p);

/// What walkToReturn met first.
constexpr int WALK_RETURN = 0;      ///< a return instruction
constexpr int WALK_BREAKPOINT = 1;  ///< the user breakpoint
constexpr int WALK_ENDLESS = 2;     ///< an address it had passed: no return lies ahead

/// Follows the program image from a without running it (the target is asked
/// only where run-time data decides the way) to the return that ends the
/// routine: WALK_RETURN with r = its address; WALK_BREAKPOINT with r =
/// breakpointAddress when the walk reaches the user breakpoint first;
/// WALK_ENDLESS with r = the address where it came back to a place (address
/// and page) passed since its last question to the target, as in a `JMP $`
/// loop. Passes the abort check as it goes (at the first word, then every
/// few hundred), so a queued "halt" or "stop", or the end of the session,
/// abandons it.
int walkToReturn(int a, int& r);

/// The program counter once the target stands on a line of a user source
/// file: library code is run out of, the reserved area stepped out of. Library
/// code that never returns (WALK_ENDLESS) ends it where the target stands,
/// on the library's line. Every repetition passes the abort check.
int settleHalt();

}  // namespace icdserver
