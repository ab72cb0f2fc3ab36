/*
 * Decides whether a stream is a console by asking for the console mode of its OS handle. Console
 * text is turned from GBK (code page 936) or the ANSI code page into wide characters and written
 * with WriteConsoleW. Files, pipes, empty text, text that cannot be converted and failed console
 * writes all fall back to writing the raw bytes.
 */
#include <io.h>
#include <windows.h>

#include <string>

#include "common/console.h"

namespace m16console {

namespace {

/// The console behind stream, or nullptr when it writes to a file or a pipe.
HANDLE console_of(std::FILE* stream) {
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) {
    return nullptr;
  }
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

}  // namespace

bool is_console(std::FILE* stream) { return console_of(stream) != nullptr; }

void write(std::FILE* stream, std::string_view text, Encoding encoding) {
  HANDLE console = console_of(stream);
  // The size limit keeps the byte count within the int that MultiByteToWideChar takes.
  if (console != nullptr && !text.empty() && text.size() < 0x10000000) {
    const UINT code_page = encoding == Encoding::gbk ? 936 : CP_ACP;
    const int size = static_cast<int>(text.size());
    // With no output buffer this call only counts the wide characters; 0 means the bytes cannot be
    // converted, which leads to the raw write below.
    const int wide_size = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    if (wide_size > 0) {
      std::wstring wide(static_cast<size_t>(wide_size), L'\0');
      MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), wide_size);
      // WriteConsoleW bypasses the stream's buffer, so bytes still buffered are flushed first to
      // keep the output in order.
      std::fflush(stream);  // what the stream holds comes first
      DWORD written = 0;
      if (WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
        return;
      }
    }
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace m16console
