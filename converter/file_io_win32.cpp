/*
 * Implements the helpers of file_io.h on Windows. Each narrow name is widened from the ANSI code
 * page, turned into the "\\?\" form when it is long, and then handed to the wide C run-time or
 * Win32 calls. An empty widened name makes each of those helpers fail. is_same_file compares
 * volume serial number and file index.
 */
#include "converter/file_io.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include <sys/stat.h>
#include <sys/types.h>

namespace tarnwick {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // When the size query fails, the empty result makes each caller fail.
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Names from MAX_PATH characters on need the "\\?\" form, which takes only
// full paths with backslashes.
std::wstring long_form(const std::wstring& path) {
  // For example, a 247-character name stays as it is, while a 248-character one is made into a
  // full path. Names already in the "\\?\" form pass through.
  if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\?\\", 0) == 0) return path;
  const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  // A second call that fails, or that asks for more room than the first one gave, falls back to
  // the name as given.
  if (got == 0 || got >= n) return path;
  full.resize(got);
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  // A share name such as "\\host\share\x" becomes "\\?\UNC\host\share\x".
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

std::string error_text(int error) { return std::strerror(error); }

std::FILE* open_file(const std::string& path, const char* mode, std::string* reason) {
  const std::wstring wide = long_form(widen(path));
  // ENOENT is reported for a name that could not be widened.
  if (wide.empty()) {
    *reason = error_text(ENOENT);
    return nullptr;
  }
  const std::wstring wide_mode = widen(mode);
  errno = 0;
  std::FILE* file = _wfopen(wide.c_str(), wide_mode.c_str());
  if (!file) *reason = error_text(errno);
  return file;
}

bool remove_file(const std::string& path) {
  const std::wstring wide = long_form(widen(path));
  return !wide.empty() && _wremove(wide.c_str()) == 0;
}

uint64_t file_size(std::FILE* file) {
  struct _stati64 info {};
  if (_fstati64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFREG) == 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool is_same_file(std::FILE* file, const std::string& path) {
  const std::wstring wide = long_form(widen(path));
  if (wide.empty()) return false;
  BY_HANDLE_FILE_INFORMATION open_info{};
  const HANDLE open_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (open_handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(open_handle, &open_info)) return false;
  // Opened for no access at all, only to ask for its identity; links are followed.
  const HANDLE named = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION named_info{};
  const bool known = GetFileInformationByHandle(named, &named_info) != 0;
  CloseHandle(named);
  return known && open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
         open_info.nFileIndexHigh == named_info.nFileIndexHigh && open_info.nFileIndexLow == named_info.nFileIndexLow;
}

std::FILE* open_temp_file(std::string* reason) {
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // A return above MAX_PATH is the room the path would need, so dir did not receive it.
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH || GetTempFileNameW(dir, L"tnw", 0, name) == 0) {
    *reason = "no temporary folder";
    return nullptr;
  }
  // 'D': the file is deleted when it is closed.
  errno = 0;
  std::FILE* file = _wfopen(name, L"w+bD");
  if (!file) {
    *reason = error_text(errno);
    // GetTempFileNameW has already created the file under that name, so it is removed when it
    // cannot be reopened.
    DeleteFileW(name);
  }
  return file;
}

}  // namespace tarnwick
