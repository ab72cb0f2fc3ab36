// The converter window on Windows: dialog 102 of tarnwick.rc, wired to
// ConverterModel. The conversion runs on a thread of its own and reports back
// with posted messages; the file dialog, the message boxes and the shell's
// open action can be replaced for tests.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::window {

struct DialogServices {
  /// Shows an OK message box with the warning icon, captioned "tarnwick".
  std::function<void(HWND owner, const std::wstring& text)> message;
  /// The file-open dialog: the chosen file's full path, or nothing.
  std::function<std::optional<std::wstring>(HWND owner)> choose_listing;
  /// The shell's default action on the file; its failures are not reported.
  std::function<void(HWND owner, const std::wstring& path)> open;
};

/// The real message box, file dialog and shell.
DialogServices system_services();

/// The dialog as a modeless window (tests); it destroys itself on close, and
/// the program's message loop must pass its messages to IsDialogMessageW.
HWND CreateConverterDialog(HINSTANCE instance, const DialogServices& services);

/// ConverterApp: runs the dialog modally with the real services and returns
/// once it is closed.
int RunConverterApp(HINSTANCE instance);

/// Window messages the dialog posts to itself.
inline constexpr UINT kProgressMessage = WM_APP + 1;
inline constexpr UINT kConversionDoneMessage = WM_APP + 2;

}  // namespace tarnwick::window
