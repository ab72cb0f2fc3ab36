// The tarnwick program opens its window when it gets no listing. The command
// line itself links no window toolkit: on Linux the window is a program of its
// own (tarnwick-window, on Qt) that tarnwick replaces itself with; on Windows
// it is the native dialog, built into tarnwick.exe.
#pragma once

#include <string>

namespace tarnwick::window {

/// Opens the window and returns the exit status once it is closed (on Linux it
/// does not return: the window program takes over the process). Returns -1,
/// with the reason in *why, when no window can open here: no display, or the
/// window program is missing.
int open_window(std::string* why);

}  // namespace tarnwick::window
