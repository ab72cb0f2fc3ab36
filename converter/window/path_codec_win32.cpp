#include "converter/window/path_codec.h"

#include <windows.h>

#include <vector>

namespace tarnwick::window {

namespace {

std::wstring to_wide(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string from_wide(std::wstring_view text, UINT code_page, DWORD flags) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, flags, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

// The ANSI code page form of a path, only when it converts back to the very
// same path (no character replaced or approximated).
std::optional<std::string> exact_ansi(std::wstring_view wide) {
  const std::string narrow = from_wide(wide, CP_ACP, GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS);
  if (to_wide(narrow, CP_ACP) != wide) return std::nullopt;
  return narrow;
}

std::optional<std::wstring> short_form(const std::wstring& path) {
  const DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::vector<wchar_t> buffer(n);
  const DWORD got = GetShortPathNameW(path.c_str(), buffer.data(), n);
  if (got == 0 || got >= n) return std::nullopt;
  return std::wstring(buffer.data(), got);
}

}  // namespace

std::wstring utf8_to_wide(std::string_view text) { return to_wide(text, CP_UTF8); }

std::string wide_to_utf8(std::wstring_view text) { return from_wide(text, CP_UTF8, 0); }

std::optional<std::string> core_path(std::string_view shown) {
  const std::wstring wide = utf8_to_wide(shown);
  if (auto exact = exact_ansi(wide)) return exact;
  // Keep the file's own name when the code page has it, so that the output is
  // named after it; only the folders take their short form then.
  const size_t slash = wide.find_last_of(L"\\/");
  if (slash != std::wstring::npos) {
    const auto name = exact_ansi(std::wstring_view(wide).substr(slash + 1));
    const auto folder = short_form(wide.substr(0, slash + 1));
    if (name && folder) {
      if (auto narrow_folder = exact_ansi(*folder)) {
        std::string path = *narrow_folder;
        if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
        return path + *name;
      }
    }
  }
  if (const auto whole = short_form(wide)) return exact_ansi(*whole);
  return std::nullopt;
}

std::string shown_path(std::string_view core) { return wide_to_utf8(to_wide(core, CP_ACP)); }

}  // namespace tarnwick::window
