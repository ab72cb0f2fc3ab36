// The window shows paths as UTF-8 text; the conversion core opens files by
// byte strings in the system's narrow encoding. These turn one into the other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::window {

/// The path the core opens for a path as shown, or nothing when the system's
/// narrow encoding cannot name the file. POSIX: the same bytes (file names are
/// UTF-8 there). Windows: the ANSI code page form when it names the file
/// exactly, else the file's short (8.3) form, whose characters that code page
/// always has.
std::optional<std::string> core_path(std::string_view shown);

/// A path of the core as the window shows it.
std::string shown_path(std::string_view core);

#ifdef _WIN32
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
#endif

}  // namespace tarnwick::window
