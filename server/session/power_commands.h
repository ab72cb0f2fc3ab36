// Commands that manage the target's supply and the session as a whole.
#pragma once

#include <string>

namespace icdserver {

/// Index 16: powers and resets the target, replies "ok\n". Run by the start
/// sequence for the first command and by the main loop afterwards.
int startTarget(const std::string& arguments);
int setVoltage(const std::string& arguments);  ///< index 11
/// Index 20: replies "ok\n", sends "stoped$client\n" and ends the session (requestStop).
int stopSession(const std::string& arguments);

}  // namespace icdserver
