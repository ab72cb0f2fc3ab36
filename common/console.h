// Console output that the console can show. A program's narrow texts are
// bytes in some encoding: the system's own (paths, the command line, names
// read from files) or GBK (the texts the IDE and the ICD's users know in it,
// such as icdserver's "。"). Written to a file or a pipe they stay those bytes,
// since whoever reads them expects them. Written to a console they are turned
// into what the console shows: on Windows wide characters (WriteConsoleW), so
// that the console's code page does not matter; on POSIX a terminal gets GBK
// texts in its locale's character set. Platform parts: console_posix.cpp,
// console_win32.cpp.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace m16console {

/// The encoding of a narrow text.
enum class Encoding {
  native,  ///< the system's own: the ANSI code page on Windows, the locale's on POSIX
  gbk,     ///< GBK (code page 936)
};

/// Writes text to stream (stdout or stderr) as described above, and flushes
/// the stream.
void write(std::FILE* stream, std::string_view text, Encoding encoding = Encoding::native);

/// Formats as printf does and writes the text.
void vprint(std::FILE* stream, Encoding encoding, const char* format, va_list args);
void print(std::FILE* stream, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/// True when stream is an interactive console or terminal.
bool is_console(std::FILE* stream);

}  // namespace m16console
