// The --link of icdsim: a symbolic link to its terminal under a name the user
// chose, made only where it harms nothing and removed only while it is still
// this icdsim's.
#pragma once

#include <string>

namespace icdsim {

/// Makes path a symbolic link to terminal. Nothing already at path is
/// replaced (a file, a folder, a link of the user's, the live link of another
/// icdsim), except a stale link of an earlier icdsim: one that names a
/// terminal in terminal's own folder (such as /dev/pts) that no longer
/// exists. False with error when the link is not made.
bool makeTerminalLink(const std::string& path, const std::string& terminal, std::string& error);

/// Removes path if it is still a symbolic link to terminal; a name that
/// another program has taken since is left alone.
void removeTerminalLink(const std::string& path, const std::string& terminal);

}  // namespace icdsim
