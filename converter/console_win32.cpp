/*
 * On Windows, UTF-8 only when the console output code page is CP_UTF8; otherwise GBK.
 */
#include "converter/console.h"

#include <io.h>
#include <windows.h>

namespace tarnwick {

TextEncoding console_encoding() { return GetConsoleOutputCP() == CP_UTF8 ? TextEncoding::utf8 : TextEncoding::gbk; }

bool is_terminal(std::FILE* file) { return _isatty(_fileno(file)) != 0; }

}  // namespace tarnwick
