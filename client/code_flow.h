// Where the program's words lead the target, read from the program model
// without running it: the legs of a source-line step, the places the program
// counter may stand after a word has run, the return walk of step out, and
// the proof that a line's first word has one way in.
//
// The ICD halts after executing the word at its break address, whatever that
// word is. So one run with the break address on the last word of a run of
// straight words carries the target through all of them and stops it
// wherever that last word leads: a leg of a line step is such a run.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "client/program_model.h"

namespace icdclient {

/// step enters calls whose routine has source lines; next runs over calls.
enum class StepKind { Into, Over };

/// One leg of a source-line step from a program counter.
struct StepLeg {
  enum class Action {
    RunTo,     ///< arm breakAt, run: the words up to it run, the target stops behind it
    StepInto,  ///< the protocol's step into at a call: the target stands in the routine, or
               ///< (library code, which the server carries out) behind the call
    StepOver,  ///< the protocol's step over at a call whose routine has no lines at all
  };
  Action action = Action::RunTo;
  uint32_t breakAt = 0;              ///< RunTo: the leg's last word
  std::vector<uint32_t> successors;  ///< where the PC may stand after the leg; empty: unknown
  /// The leg enters a routine called from returnTo - 1; a step over steps
  /// out of it again (unless the server carried the target out already).
  std::optional<uint32_t> returnTo;
};

/// The next leg of a step from pc, which stands on a line of the model. The
/// leg ends at the first word of the line's range from pc on that can leave
/// the range otherwise than by falling through (a jump, skip, return or PC
/// write), at a call of user code that the step enters (step: any; next: the
/// line's last word, to step out again), or at the range's last word; a
/// call of other code as the last word is left to a leg of its own. Calls in
/// between run whole (their routine returns to the word behind them). A
/// call is entered only where every word its 12-bit target can reach has a
/// line entry: the server has no place to stop in code without one.
StepLeg planLeg(const ProgramModel& model, uint32_t pc, StepKind kind);

/// Where the PC may stand once the word at address has run (for a jump or
/// call: its target in each page that holds code, since PCH decides the page;
/// for a call into library code, which the server carries out, also the word
/// behind it). Empty when only the target can tell (a return, a PC write).
std::vector<uint32_t> successorsOf(const ProgramModel& model, uint32_t address);

/// How the server's return walk from an address ends, followed statically.
struct ReturnWalk {
  enum class End {
    Return,      ///< a return instruction at `at`
    Breakpoint,  ///< the user's breakpoint at `at` (the server then runs to it)
    RunTime,     ///< at `at` only the target can tell the way (a skip before a return, a PC write)
    Loop,        ///< the walk came back to `at` without meeting any of these: no return is reachable
  };
  End end = End::Loop;
  uint32_t at = 0;
};

/// The server's return walk (step out) from start with page as PCH's page,
/// and the armed breakpoint address (0: none).
ReturnWalk walkToReturn(const ProgramModel& model, uint32_t start, int page, uint32_t breakpoint);

/// The walk from every page the PCH could hold: a Loop only when every one
/// of them loops (the one from the PC's own page is the one returned then);
/// otherwise the first walk that ends otherwise.
ReturnWalk walkToReturnAnyPage(const ProgramModel& model, uint32_t start, uint32_t breakpoint);

/// True when the word at address can only be reached by falling through from
/// the word before it, so that a break address on that word stops the target
/// exactly at address, before it runs. Proven only where: address - 1 holds a
/// straight word (no call, jump, skip, return or PC write) of the same routine,
/// address - 2 is no skip (which could skip to address), no code symbol names
/// address, no JMP or CALL of the program has its low 12 bits as target, and
/// the program has no computed jumps (PC writes can reach any word).
bool soleEntryFromBefore(const ProgramModel& model, uint32_t address);

}  // namespace icdclient
