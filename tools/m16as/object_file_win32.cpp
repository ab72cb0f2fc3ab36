/*
 * Writes a byte vector to a path by first writing it into a new temporary file beside the path and
 * then moving that file over the path. The path is only touched after every byte is written and
 * the temporary file is closed. When a step fails after the temporary file exists, that file is
 * deleted and the system's message text goes into the reason.
 */
#include <windows.h>

#include <cstdio>
#include <random>

#include "tools/m16as/object_file.h"

namespace m16as {

namespace {

/// Attempts at a name nobody holds before giving up.
constexpr int NAME_ATTEMPTS = 100;

// Turns a Windows error code into the system's message text, with trailing line ends and periods
// trimmed. When no text comes back, it gives "error " followed by the number.
std::string error_text(DWORD error) {
  char text[512];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                 sizeof text, nullptr);
  std::string out(text, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out.empty() ? "error " + std::to_string(error) : out;
}

}  // namespace

bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* reason) {
  std::random_device entropy;
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && file == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[32];
    // A random 32-bit suffix written as eight hex digits. A name that is already taken is retried
    // up to NAME_ATTEMPTS times; any other creation error ends the loop at once.
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(entropy()));
    temporary = path + suffix;
    // CREATE_NEW: created here or not at all, whatever holds the name.
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    *reason = error_text(error);
    return false;
  }
  const auto fail = [&](DWORD failure) {
    DeleteFileA(temporary.c_str());
    *reason = error_text(failure);
    return false;
  };
  size_t done = 0;
  while (done < bytes.size()) {
    // Each WriteFile call takes at most 0x40000000 bytes, so the count always fits in its DWORD
    // length. A call that writes zero bytes counts as a failure, so the loop cannot repeat
    // forever.
    const DWORD part = static_cast<DWORD>(bytes.size() - done > 0x40000000 ? 0x40000000 : bytes.size() - done);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, part, &written, nullptr) || written == 0) {
      const DWORD failure = GetLastError();
      CloseHandle(file);
      return fail(failure);
    }
    done += written;
  }
  if (!CloseHandle(file)) return fail(GetLastError());
  if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return fail(GetLastError());
  return true;
}

}  // namespace m16as
