#include "converter/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace tarnwick {

bool open_with_desktop(const std::string& path, std::string* error) {
  // xdg-open gets the path as one argument of its own, never through a shell.
  // A full path cannot start with '-' (an option) nor look like a URL scheme.
  std::error_code ec;
  std::string target = std::filesystem::absolute(path, ec).string();
  if (ec) target = path;

  char program[] = "xdg-open";
  char* argv[] = {program, target.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    *error = std::string("cannot run xdg-open: ") + std::strerror(rc);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = std::string("cannot wait for xdg-open: ") + std::strerror(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = WIFEXITED(status) ? "xdg-open failed with status " + std::to_string(WEXITSTATUS(status))
                             : std::string("xdg-open was ended by a signal");
  return false;
}

}  // namespace tarnwick
