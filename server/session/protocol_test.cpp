/*
 * Tests the protocol decoder against fixed cases. These cover letter sums with their end positions
 * and prefix handling, command selection by sum alone, unknown chunks leaving the arguments
 * untouched, cutting at a zero byte, and field splitting with no limit on text length or field
 * count.
 */
#include "server/session/protocol.h"

#include <gtest/gtest.h>

namespace icdserver {
namespace {

/// "stars" is one of the words whose letters sum to the prefix sum.
constexpr const char* PREFIX = "stars";

struct SumCase {
  const char* text;
  int sum;
  size_t end;
};

TEST(LetterSum, SumsTheLeadingLowerCaseWord) {
  // "stopx" counts x as well: 454+120 = 574. "starsram" is one word summing 877, not the prefix
  // sum, so nothing is skipped. "stars\n" skips the newline and sums an empty run, giving end 6.
  const SumCase cases[] = {
      {"run", 341, 3},          {"halt\n", 425, 4},     {"stepover", 888, 8},
      {"stopx\n", 574, 5},      {"Halt\n", 0, 0},       {"", 0, 0},
      {"$4096", 0, 0},          {"stars ram\n", 320, 9}, {"stars$ram", 320, 9},
      {"stars", 0, 5},          {"stars\n", 0, 6},       {"starsram", 877, 8},
  };
  for (const SumCase& c : cases) {
    const LetterSum word = letterSum(c.text);
    EXPECT_EQ(word.sum, c.sum) << c.text;
    EXPECT_EQ(word.end, c.end) << c.text;
  }
  EXPECT_EQ(letterSum(PREFIX).sum, 0);
  // The codes of PREFIX are added here directly, so the test also fails if PREFIX stops summing to
  // PREFIX_SUM.
  int prefixSum = 0;
  for (const char* p = PREFIX; *p != '\0'; ++p) {
    prefixSum += *p;
  }
  EXPECT_EQ(prefixSum, PREFIX_SUM);
}

struct DecodeCase {
  const char* chunk;
  int index;
  const char* arguments;
};

TEST(DecodeCommand, FindsTheIndexBySumAndCopiesTheRest) {
  const DecodeCase cases[] = {
      {"halt\n", CMD_HALT, "\n"},
      {"run", CMD_RUN, ""},
      {"stepinto\n", CMD_STEP_INTO, "\n"},
      {"stars ram\n", CMD_RAM_LISTING, "\n"},
      {"start$5$1\n", CMD_START, "$5$1\n"},
      {"run\nhalt\n", CMD_RUN, "\nhalt\n"},
      {"tsop\n", CMD_STOP, "\n"},  // only the sum counts
  };
  for (const DecodeCase& c : cases) {
    // Starting non-empty shows that arguments is replaced, including by an empty rest as for
    // "run".
    std::string arguments = "previous";
    EXPECT_EQ(decodeCommand(c.chunk, arguments), c.index) << c.chunk;
    EXPECT_EQ(arguments, c.arguments) << c.chunk;
  }
}

TEST(DecodeCommand, LeavesTheArgumentsOfAnUnknownCommand) {
  // None of these sums is in the table. Upper case ends the word at once, "stopx" sums 574, and a
  // prefix with nothing after it sums 0.
  for (const char* chunk : {"Halt\n", "stopx\n", "stars", "stars\n", "", "$4096\n", "\n"}) {
    std::string arguments = "previous";
    EXPECT_EQ(decodeCommand(chunk, arguments), CMD_UNKNOWN) << chunk;
    EXPECT_EQ(arguments, "previous") << chunk;
  }
}

TEST(DecodeCommand, EverySumOfTheTableSelectsItsOwnIndex) {
  for (int index = 0; index < COMMAND_COUNT; ++index) {
    // Any word of the sum will do: as few letters as can make it, spread evenly.
    const int sum = commandSum(index);
    // This is the ceiling of sum/122, because 'z' (122) is the most one letter adds. For sum 341
    // it gives 3 letters.
    const int length = (sum + 121) / 122;
    std::string word(static_cast<size_t>(length), static_cast<char>(sum / length));
    // The remainder is spread one per letter. 341/3 is 113 ('q') with remainder 2, so the first
    // two letters become 'r', and "rrq" sums 341.
    for (int i = 0; i < sum % length; ++i) {
      ++word[static_cast<size_t>(i)];
    }
    std::string arguments;
    // The trailing "$x\n" checks that the word ends at '$' and that the rest is copied exactly.
    EXPECT_EQ(decodeCommand(word + "$x\n", arguments), index) << word;
    EXPECT_EQ(arguments, "$x\n");
  }
}

TEST(DecodeCommand, ReadsTheChunkOnlyUpToItsFirstZeroByte) {
  std::string arguments;
  // The explicit length 9 keeps the zero byte and "$b" inside the view; decodeCommand stops before
  // them.
  EXPECT_EQ(decodeCommand(std::string_view("halt$a\0$b", 9), arguments), CMD_HALT);
  EXPECT_EQ(arguments, "$a");
}

struct TokenCase {
  const char* arguments;
  std::vector<std::string> fields;
};

TEST(TokenizeArguments, SplitsAtDollarAndLineEndsSkippingEmptyFields) {
  const TokenCase cases[] = {
      {"$main.c$12\n", {"main.c", "12"}},
      {"\n", {}},
      {"", {}},
      {"$$5$$1\r\n", {"5", "1"}},
      {"abc", {"abc"}},
      {"$a\nb\rc$", {"a", "b", "c"}},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(tokenizeArguments(c.arguments), static_cast<int>(c.fields.size())) << c.arguments;
    EXPECT_EQ(tokenTable, c.fields) << c.arguments;
  }
  // Tokenising again gives tokenField a known table. Index 2 is past the two fields and yields the
  // empty text.
  tokenizeArguments("$main.c$12\n");
  EXPECT_EQ(tokenField(1), "12");
  EXPECT_EQ(tokenField(2), "");
}

TEST(TokenizeArguments, KeepsLongTextsAndManyFieldsWhole) {
  // Beyond 511 characters and 32 fields: nothing is cut and the count is
  // true, so that a handler sees a wrong field count as such.
  const std::string longName(600, 'n');
  std::string arguments;
  EXPECT_EQ(decodeCommand("halt$" + longName + "\n", arguments), CMD_HALT);
  // The arguments are "$", the 600 letters, and "\n", which make one field holding all 600
  // characters.
  EXPECT_EQ(tokenizeArguments(arguments), 1);
  EXPECT_EQ(tokenField(0), longName);

  std::string many;
  for (int i = 0; i < 40; ++i) {
    many += "$" + std::to_string(i);
  }
  // The fields are "0" to "39", so index 39 is the last one.
  EXPECT_EQ(tokenizeArguments(many + "\n"), 40);
  EXPECT_EQ(tokenField(39), "39");
}

}  // namespace
}  // namespace icdserver
