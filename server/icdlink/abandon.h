// The exception that abandons the command in progress and resumes the main
// loop at its recovery point. Thrown only by IcdPollBreak; caught only by the
// main loop. It is not a std::exception, so that no handler catching those
// swallows it by accident; a catch (...) on its way must rethrow.
#pragma once

namespace icdserver {

struct CommandAbandoned {};

}  // namespace icdserver
