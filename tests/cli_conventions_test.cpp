// Every program follows the same command-line conventions (docs/conventions.md):
// --version and --help on standard output with status 0, "Usage:" first,
// usage errors as "PROGRAM: text" and the --help hint, and one exit-status
// table that --help, the README and the program's guide in docs/ all give
// alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/version.h"
#include "tests/support/run_program.h"

namespace {

using m16test::runProgram;

struct Program {
  const char* name;
  const char* binary;
  std::vector<std::string> badUsage;
  int usageStatus;
  const char* usageFirstLine;  ///< what a usage error prints before "PROGRAM: ", if anything
};

const Program PROGRAMS[] = {
    // The IDE relies on icdserver's first line and its status 255.
    {"icdserver", ICDSERVER_BINARY, {"abc", "5001", "dir", "obj", "8"}, 255, "Command Parse Faile!\n"},
    {"tarnwick", TARNWICK_BINARY, {"--frobnicate"}, 2, ""},
    {"m16dump", M16DUMP_BINARY, {"--frobnicate", "x.cof"}, 2, ""},
    {"m16as", M16AS_BINARY, {"--frobnicate", "x.s"}, 2, ""},
    {"icdsim", ICDSIM_BINARY, {"--frobnicate"}, 2, ""},
    {"icddap", ICDDAP_BINARY, {"--frobnicate"}, 2, ""},
    {"icdclient", ICDCLIENT_BINARY, {"--frobnicate"}, 2, ""},
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string normalized(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '`') continue;
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

using StatusTable = std::vector<std::pair<int, std::string>>;

/// The rows under "Exit status:" in a --help text: "  N  text", continued by
/// deeper-indented lines, up to the first line that is not indented.
StatusTable helpTable(const std::string& help) {
  StatusTable table;
  std::istringstream lines(help);
  std::string line;
  bool inside = false;
  const std::regex row(R"(^  (\d+)\s+(.*)$)");
  while (std::getline(lines, line)) {
    if (!inside) {
      inside = line == "Exit status:";
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      table.emplace_back(std::stoi(m[1]), m[2]);
    } else if (line.rfind("   ", 0) == 0 && !table.empty()) {
      table.back().second += " " + line;
    } else {
      break;
    }
  }
  for (auto& [status, text] : table) text = normalized(text);
  return table;
}

/// The rows of the first "| Status | When |" table after the line heading.
StatusTable markdownTable(const std::string& document, const std::string& heading) {
  StatusTable table;
  const size_t start = document.find("\n" + heading + "\n");
  if (start == std::string::npos) return table;
  std::istringstream lines(document.substr(start + heading.size() + 2));
  std::string line;
  bool inside = false;
  const std::regex row(R"(^\| (\d+) \| (.*) \|$)");
  while (std::getline(lines, line)) {
    if (line.rfind("#", 0) == 0) break;  // the section ends
    if (!inside) {
      inside = line == "| Status | When |";
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      table.emplace_back(std::stoi(m[1]), normalized(m[2]));
    } else if (line.rfind("|---", 0) != 0) {
      break;
    }
  }
  return table;
}

TEST(CliConventions, VersionHelpAndUsageErrors) {
  for (const Program& p : PROGRAMS) {
    SCOPED_TRACE(p.name);
    const auto version = runProgram(p.binary, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(p.name) + " " + M16_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    const auto help = runProgram(p.binary, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\nExit status:\n"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const auto bad = runProgram(p.binary, p.badUsage);
    EXPECT_EQ(bad.status, p.usageStatus);
    EXPECT_EQ(bad.out, "");
    const std::string first = p.usageFirstLine;
    EXPECT_EQ(bad.err.substr(0, first.size()), first);
    EXPECT_EQ(bad.err.substr(first.size(), std::string(p.name).size() + 2), std::string(p.name) + ": ") << bad.err;
    EXPECT_TRUE(bad.err.ends_with(std::string("\nTry '") + p.name + " --help'.\n")) << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), std::count(first.begin(), first.end(), '\n') + 2)
        << "one line of what is wrong, one hint:\n" << bad.err;
  }
}

TEST(CliConventions, ExitStatusesAreOneTableInHelpReadmeAndGuide) {
  const std::string readme = slurp(std::string(M16_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  for (const Program& p : PROGRAMS) {
    SCOPED_TRACE(p.name);
    const StatusTable help = helpTable(runProgram(p.binary, {"--help"}).out);
    ASSERT_GE(help.size(), 2u);
    EXPECT_EQ(help.front().first, 0);
    const size_t section = readme.find(std::string("\n### ") + p.name + "\n");
    ASSERT_NE(section, std::string::npos);
    EXPECT_EQ(markdownTable(readme.substr(section), "Exit status:"), help) << "README.md";
    const std::string guide = slurp(std::string(M16_SOURCE_DIR) + "/docs/" + p.name + ".md");
    EXPECT_EQ(markdownTable(guide, "## Exit status"), help) << "docs/" << p.name << ".md";
  }
}

}  // namespace
