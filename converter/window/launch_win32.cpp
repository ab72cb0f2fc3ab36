#include "converter/window/launch.h"

#include <windows.h>

#include "converter/window/converter_dialog_win32.h"

namespace tarnwick::window {

int open_window(std::string* why) {
  // tarnwick.exe is a console program, so that it can print and report its
  // status from a console. Started from Explorer, it got a console window of
  // its own, which the dialog does not need: let it go. Started from a
  // console, it keeps sharing that one.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
  const int status = RunConverterApp(GetModuleHandleW(nullptr));
  if (status < 0) *why = "cannot open the window (error " + std::to_string(GetLastError()) + ")";
  return status;
}

}  // namespace tarnwick::window
