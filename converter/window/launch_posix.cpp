#include "converter/window/launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Where the window program is installed, relative to tarnwick's own folder
// (CMake sets it from the install layout).
#ifndef TARNWICK_WINDOW_INSTALLED
#define TARNWICK_WINDOW_INSTALLED "../libexec/tarnwick/tarnwick-window"
#endif

namespace tarnwick::window {

namespace {

bool has_display() {
  // QT_QPA_PLATFORM names a platform that needs none (offscreen, vnc, ...).
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int open_window(std::string* why) {
  namespace fs = std::filesystem;
  if (!has_display()) {
    *why = "no display for the window (DISPLAY and WAYLAND_DISPLAY are not set)";
    return -1;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    *why = "cannot find the window program: " + ec.message();
    return -1;
  }
  // The build tree keeps both programs in one folder; an installation keeps
  // the window program out of the command search path.
  const fs::path candidates[] = {self.parent_path() / "tarnwick-window",
                                 (self.parent_path() / TARNWICK_WINDOW_INSTALLED).lexically_normal()};
  for (const fs::path& candidate : candidates) {
    if (access(candidate.c_str(), X_OK) != 0) continue;
    // The window program replaces this process, without a shell between.
    std::string program = candidate.string();
    char* argv[] = {program.data(), nullptr};
    execv(program.c_str(), argv);
    *why = "cannot start " + program + ": " + std::strerror(errno);
    return -1;
  }
  *why = "the window program is not installed (no " + candidates[0].string() + " nor " + candidates[1].string() + ")";
  return -1;
}

}  // namespace tarnwick::window
