/*
 * Works out how the terminal shows text on POSIX systems: the user's locale codeset is matched
 * against GBK names, and isatty decides whether a stream is a terminal.
 */
#include "converter/console.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <string>

namespace tarnwick {

namespace {

// The match is a case-insensitive substring test, so "GB18030" or a codeset containing "936"
// counts as GBK.
bool names_gbk(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("gbk") != std::string::npos || name.find("gb2312") != std::string::npos ||
         name.find("gb18030") != std::string::npos || name.find("936") != std::string::npos;
}

}  // namespace

TextEncoding console_encoding() {
  // The character set of the user's locale, without changing the program's own.
  if (locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return names_gbk(codeset) ? TextEncoding::gbk : TextEncoding::utf8;
  }
  return TextEncoding::utf8;
}

bool is_terminal(std::FILE* file) { return isatty(fileno(file)) == 1; }

}  // namespace tarnwick
