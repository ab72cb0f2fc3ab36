/*
 * Decodes IDE request chunks in three steps: letterSum adds up the character codes of the leading
 * lower-case word, reading past one prefix word; decodeCommand looks that sum up in COMMAND_SUMS
 * to get a command index and copies the rest of the chunk out as its arguments; tokenizeArguments
 * splits those arguments into the shared tokenTable, which tokenField reads by position. Every
 * entry point first cuts its input at the first zero byte. tokenField only sees the fields of the
 * latest tokenizeArguments call.
 */
#include "server/session/protocol.h"

#include <new>

#include "server/session/reporting.h"

namespace icdserver {

std::string argumentText;
std::vector<std::string> tokenTable;

namespace {

// Row i holds the word sum of CommandIndex i. The sums are all different, which is why
// decodeCommand can stop at the first match.
constexpr int COMMAND_SUMS[COMMAND_COUNT] = {
    517, 519, 425, 320, 435, 642, 523, 625, 759, 859, 990, 1326, 547, 341,
    652, 665, 558, 886, 788, 888, 454, 535, 754, 854, 614, 875, 765,
};

/// The text up to its first zero byte, as the C string it stands for.
std::string_view untilZero(std::string_view text) {
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Adds the codes from at for as long as the byte is 'a'..'z'. When the first byte is not a letter,
// the result is sum 0 with at unchanged, e.g. "Halt" gives {0, 0}.
LetterSum sumWord(std::string_view text, size_t at) {
  int sum = 0;
  while (at < text.size() && text[at] >= 'a' && text[at] <= 'z') {
    sum += text[at];
    ++at;
  }
  return {sum, at};
}

}  // namespace

LetterSum letterSum(std::string_view text) {
  text = untilZero(text);
  LetterSum word = sumWord(text, 0);
  // For "stars ram", "stars" sums 557, the space is skipped, and "ram" gives 114+97+109 = 320 with
  // end 9.
  if (word.sum == PREFIX_SUM) {
    // The separator is skipped whatever it is, but never past the end.
    word = sumWord(text, word.end < text.size() ? word.end + 1 : word.end);
  }
  return word;
}

// An index outside 0..COMMAND_COUNT-1 gives -1, which no letter sum can equal.
int commandSum(int index) { return index >= 0 && index < COMMAND_COUNT ? COMMAND_SUMS[index] : -1; }

int decodeCommand(std::string_view chunk, std::string& arguments) {
  chunk = untilZero(chunk);
  const LetterSum word = letterSum(chunk);
  for (int index = 0; index < COMMAND_COUNT; ++index) {
    if (COMMAND_SUMS[index] == word.sum) {
      // The rest keeps its leading separator, so "start$5$1\n" yields "$5$1\n".
      arguments.assign(chunk.substr(word.end));
      return index;
    }
  }
  // When no row matches, arguments keeps its previous contents.
  return CMD_UNKNOWN;
}

int tokenizeArguments(std::string_view arguments) {
  arguments = untilZero(arguments);
  // Clearing first means a call that finds no fields leaves tokenField with nothing from the
  // previous command.
  tokenTable.clear();
  try {
    size_t start = 0;
    // i also takes the value size(), so a final field with no terminator is still stored, e.g.
    // "abc" gives {"abc"}.
    for (size_t i = 0; i <= arguments.size(); ++i) {
      const bool ends = i == arguments.size() || arguments[i] == '$' || arguments[i] == '\r' || arguments[i] == '\n';
      if (ends) {
        // Adjacent separators give empty fields, which are dropped: "$$5$$1\r\n" gives {"5", "1"}.
        if (i > start) {
          tokenTable.emplace_back(arguments.substr(start, i - start));
        }
        start = i + 1;
      }
    }
  } catch (const std::bad_alloc&) {
    fatalError("malloc() function error.\n");
  }
  return static_cast<int>(tokenTable.size());
}

const std::string& tokenField(size_t index) {
  static const std::string none;
  // The static empty string keeps the returned reference valid for any index past the last field.
  return index < tokenTable.size() ? tokenTable[index] : none;
}

}  // namespace icdserver
