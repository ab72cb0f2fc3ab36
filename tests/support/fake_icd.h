// An in-memory test double of the ICD operations and the target-state flushes
// (server/icdlink/icd_operations.h, target_state.h). A test binary links it in
// place of the ICD link; tests script its answers and read its call log.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace icdserver::testing {

struct FakeIcdScript {
  int findAndOpenResult = 0;
  /// Answers of IcdQueryHalted, used up front first; then `halted` answers.
  std::deque<bool> haltedAnswers;
  bool halted = true;
  int pc = 0;
  double volts = 5.0;
  int vddResult = 0;
  /// Pause of each IcdQueryHalted, standing for the frame exchange with a real ICD.
  int queryDelayMicroseconds = 0;
  /// Called inside IcdGetPC, where a real wait would call IcdPollBreak.
  std::function<void()> onGetPc;
};

/// The script of the next calls. Set it while no session runs on another thread.
FakeIcdScript& fakeIcd();
/// Names of the operations called so far, in order ("IcdQueryHalted" is not
/// logged: the main loop calls it on every pass).
std::vector<std::string> fakeIcdCalls();
/// Number of IcdQueryHalted calls so far.
long fakeIcdQueries();
/// Default script, empty log.
void resetFakeIcd();

}  // namespace icdserver::testing
