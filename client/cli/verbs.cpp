/*
 * Assembles the whole verb table and finds verbs by the words typed, along with the small parsers
 * that the verb builders share. verbTable joins the target, data and value rows once, in that
 * order, and then adds the client's own verbs. findVerb searches that table by name and then by
 * alias, and help uses both to print one line per verb. parseNumber and parseVolts report bad text
 * by returning false instead of throwing.
 */
#include "client/cli/verbs.h"

#include <cstdio>

#include "client/cli/expect.h"
#include "client/cli/session.h"

namespace icdclient {

namespace {

// The arguments are resolved the way a command line is, so "help i r" shows the "info registers"
// row with its aliases. A word that names no verb fails.
bool help(const std::vector<std::string>& args, Session& session, std::string& error) {
  size_t consumed = 0;
  const Verb* only = args.empty() ? nullptr : findVerb(args, consumed);
  if (!args.empty() && only == nullptr) {
    error = "no command '" + args[0] + "'";
    return false;
  }
  for (const Verb& verb : verbTable()) {
    if (only != nullptr && &verb != only) {
      continue;
    }
    // The usage is padded to 26 columns so that the help texts line up; snprintf cuts off anything
    // past 255 characters.
    char text[256];
    std::snprintf(text, sizeof text, "%-26s %s", verb.usage, verb.help);
    session.out().line(text);
    if (only != nullptr && verb.aliases[0] != '\0') {
      session.out().line(std::string("  also: ") + verb.aliases);
    }
  }
  return true;
}

bool quit(const std::vector<std::string>&, Session& session, std::string&) {
  session.requestQuit();
  return true;
}

}  // namespace

const std::vector<Verb>& verbTable() {
  // The table is built on the first call and kept, so the Verb addresses that findVerb and help
  // compare or return stay valid.
  static const std::vector<Verb> table = [] {
    std::vector<Verb> all = targetVerbs();
    for (Verb& verb : dataVerbs()) {
      all.push_back(verb);
    }
    for (Verb& verb : valueVerbs()) {
      all.push_back(verb);
    }
    all.push_back({"expect", "", "expect EXPR OP VALUE",
                   "check a value (OP: == != < <= > >=), or 'expect stop [FILE:]LINE', 'expect reason WORD'; in a "
                   "script a failure fails the test case",
                   0, nullptr, nullptr, expectCommand});
    all.push_back({"test", "", "test NAME", "in a script: start the test case NAME (it ends at the next 'test')",
                   kBeforeStart, nullptr, nullptr, testCommand});
    all.push_back({"help", "h ?", "help [COMMAND]", "these lines, or one command's", kBeforeStart, nullptr, nullptr,
                   help});
    all.push_back({"quit", "q exit", "quit", "end the session and leave (Ctrl-D too)", kBeforeStart, nullptr, nullptr,
                   quit});
    return all;
  }();
  return table;
}

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      ++i;
    }
    if (i > start) {
      words.push_back(line.substr(start, i - start));
    }
  }
  return words;
}

std::string trimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) {
    return "";
  }
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

const Verb* findVerb(const std::vector<std::string>& words, size_t& consumed) {
  if (words.empty()) {
    return nullptr;
  }
  // "print/x" and "x/4xb": the letters after the slash are arguments.
  std::string wanted = words[0].substr(0, words[0].find('/'));
  consumed = 1;
  if (wanted == "info" || wanted == "i") {
    // "info registers", "info r", "i b", as in gdb: the second word, or the
    // start of it for the shortenings gdb users type.
    if (words.size() < 2) {
      return nullptr;
    }
    consumed = 2;
    // Short forms must match the second word whole; any other word is looked up as typed. For
    // example, "i r" becomes "info registers", and "info frob" fails unless a row has that name.
    static const char* const kShort[][2] = {{"r", "registers"}, {"b", "breakpoints"}, {"break", "breakpoints"},
                                            {"br", "breakpoints"}, {"display", "display"}};
    wanted = "info " + words[1];
    for (const auto& pair : kShort) {
      if (words[1] == pair[0]) {
        wanted = std::string("info ") + pair[1];
      }
    }
  }
  for (const Verb& verb : verbTable()) {
    if (wanted == verb.name) {
      return &verb;
    }
    // Aliases count only for one-word names, so the two-word "info" forms match by their full name
    // alone.
    if (consumed == 1) {
      for (const std::string& alias : splitWords(verb.aliases)) {
        if (wanted == alias) {
          return &verb;
        }
      }
    }
  }
  return nullptr;
}

bool parseNumber(const std::string& text, long min, long max, long& value) {
  // At most 10 digits are allowed, which fits in long long, so v cannot overflow. For example,
  // "0x1F" gives 31, while "0x" alone and "-1" fail at a character that is not a digit.
  const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t start = hexadecimal ? 2 : 0;
  if (text.size() <= start || text.size() - start > 10) {
    return false;
  }
  long long v = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hexadecimal && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hexadecimal && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = v * (hexadecimal ? 16 : 10) + d;
  }
  // The bounds are checked on the long long before narrowing, so a value above max fails instead
  // of being cut down.
  if (v < min || v > max) {
    return false;
  }
  value = static_cast<long>(v);
  return true;
}

bool parseVolts(const std::string& text) {
  // Digits, then optionally '.' and digits: what the server's strtod takes
  // whole, without signs, exponents or hexadecimal forms.
  size_t i = 0;
  // tenths counts tenths of a volt. Each whole digit shifts the total and adds ten times itself,
  // and only the first fraction digit is added. For example, "12.34" gives 120 + 3 = 123, and
  // "25.6" gives 256, which fails.
  long tenths = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 4) {
    tenths = tenths * 10 + (text[i] - '0') * 10;
    ++i;
  }
  if (i == 0) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t fraction = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - fraction < 4) {
      if (i == fraction) {
        tenths += text[i] - '0';
      }
      ++i;
    }
    // A point with no digit after it, as in "12.", is refused.
    if (i == fraction) {
      return false;
    }
  }
  // Any text left over fails, such as a fifth digit, a sign or a unit.
  return i == text.size() && tenths <= 255;
}

}  // namespace icdclient
