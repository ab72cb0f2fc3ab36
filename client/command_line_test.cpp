#include "client/command_line.h"

#include <gtest/gtest.h>

namespace icdclient {
namespace {

TEST(CommandLine, QuotesWhatTheRuntimeWouldSplitOrUnescape) {
  const std::pair<const char*, const char*> cases[] = {
      {"icdsim.exe", "icdsim.exe"},
      {"C:\\Program Files\\m16\\icdsim.exe", "\"C:\\Program Files\\m16\\icdsim.exe\""},
      {"", "\"\""},
      {"a\\b\\", "a\\b\\"},                 // no quoting: backslashes stay as they are
      {"dir with\\", "\"dir with\\\\\""},   // before the closing quote: doubled
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},         // a backslash before a quote: 2n+1
      {"tab\there", "\"tab\there\""},
      {"tcp:127.0.0.1:0", "tcp:127.0.0.1:0"},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quoteArgument(argument), quoted) << argument;
  }
  EXPECT_EQ(commandLine({"icdsim.exe", "--object", "C:\\my files\\demo.cof", ""}),
            "icdsim.exe --object \"C:\\my files\\demo.cof\" \"\"");
}

}  // namespace
}  // namespace icdclient
