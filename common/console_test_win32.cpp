// A Windows console gets wide characters: GBK texts and the ANSI code page's
// texts both show as the characters they are, whatever the console's code
// page, as read back from a screen buffer of the process's console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/console.h"

namespace m16console {
namespace {

/// A new screen buffer of the process's console, as a stream.
class ScreenBuffer {
 public:
  ScreenBuffer() {
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(buffer_), _O_WRONLY | _O_BINARY);
    if (fd >= 0) stream_ = _fdopen(fd, "wb");
  }
  ~ScreenBuffer() {
    if (stream_ != nullptr) std::fclose(stream_);  // closes the buffer too
  }
  std::FILE* stream() const { return stream_; }
  /// The characters of the first row, without the trailing blanks.
  std::wstring firstRow() const {
    wchar_t row[80];
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterW(buffer_, row, 80, COORD{0, 0}, &read)) return L"(unreadable)";
    std::wstring text(row, read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }

 private:
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  std::FILE* stream_ = nullptr;
};

TEST(ConsoleOnWindows, TextsShowAsTheirCharacters) {
  ScreenBuffer screen;
  if (screen.stream() == nullptr) {
    // Wine gives a program a console only on a terminal: CTest runs this
    // case there too (tests/windows/console_text.sh), and asks for it.
    if (std::getenv("M16_CONSOLE_EXPECTED") != nullptr) {
      FAIL() << "no console screen buffer: error " << GetLastError();
    }
    GTEST_SKIP() << "no console (the process was not started from one)";
  }
  EXPECT_TRUE(is_console(screen.stream()));
  // "0x0010。" in GBK, then a name in the ANSI code page (its byte 0xE9 is
  // whatever character that code page says).
  write(screen.stream(), "0x0010\xA1\xA3 ", Encoding::gbk);
  wchar_t native = 0;
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, &native, 1), 1);
  write(screen.stream(), "caf\xE9");
  EXPECT_EQ(screen.firstRow(), std::wstring(L"0x0010\u3002 caf") + native);
}

}  // namespace
}  // namespace m16console
