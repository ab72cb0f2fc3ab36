#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "common/console.h"

namespace m16console {

namespace {

/// The character set of the user's locale (the environment's, not the
/// program's own, which stays "C"), or empty.
std::string locale_charset() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    return std::string();
  }
  std::string name = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return name;
}

bool names_gbk(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "GBK" || name == "GB2312" || name == "GB18030" || name == "CP936";
}

/// text from GBK into charset; unconvertible bytes become '?'. Empty on failure.
std::string from_gbk(std::string_view text, const std::string& charset) {
  iconv_t cd = iconv_open(charset.c_str(), "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::string();
  }
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t r = iconv(cd, &in, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out += '?';  // a byte that is no GBK character, or a cut one at the end
      ++in;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

bool is_console(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

void write(std::FILE* stream, std::string_view text, Encoding encoding) {
  if (encoding == Encoding::gbk && is_console(stream)) {
    const std::string charset = locale_charset();
    if (!charset.empty() && !names_gbk(charset)) {
      const std::string shown = from_gbk(text, charset);
      if (!shown.empty() || text.empty()) {
        std::fwrite(shown.data(), 1, shown.size(), stream);
        std::fflush(stream);
        return;
      }
    }
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace m16console
