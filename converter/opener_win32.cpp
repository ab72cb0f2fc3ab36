#include "converter/opener.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>

namespace tarnwick {

bool open_with_desktop(const std::string& path, std::string* error) {
  // Some shell handlers need COM on the calling thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // No verb: the default action of the file's type ("open" unless it says otherwise).
  const auto rc = reinterpret_cast<intptr_t>(
      ShellExecuteA(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  if (rc > 32) return true;
  switch (rc) {
    case SE_ERR_NOASSOC:
      *error = "no program is associated with this file type";
      break;
    case SE_ERR_ACCESSDENIED:
      *error = "access denied";
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      *error = "file not found";
      break;
    default:
      *error = "the shell could not open the file (error " + std::to_string(rc) + ")";
      break;
  }
  return false;
}

}  // namespace tarnwick
