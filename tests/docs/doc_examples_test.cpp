// The examples in the guides, run on the programs of this build and compared
// with what the guides show, so that no guide can drift from its program.
//
// An example is a fenced block right after the line "<!-- example -->" (or
// "<!-- example: SETUP -->", whose shell command runs first, unseen). Each
// line of the block that starts with "$ " is a shell command; the lines after
// it, up to the next command or the block's end, are its output, standard
// output and error together. A line "..." (indented or not) stands for any
// number of lines. Trailing blanks do not count.
//
// The commands run with /bin/sh in a fresh folder that holds the project's
// files (as links) and "build", this build; PATH starts with build/bin, the
// locale is C.UTF-8 and standard input is empty.
//
// A block that differs fails the test, which prints the fresh output. With
// M16_UPDATE_EXAMPLES=1 the fresh output is written into the guide instead,
// for blocks without "...".
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using icdserver::testing::ChildProcess;

constexpr int kCommandMs = 120000;  // a whole debug session, on a loaded machine

struct Command {
  std::string text;                   ///< after "$ "
  size_t line;                        ///< its line in the guide (0-based)
  std::vector<std::string> expected;  ///< the lines the guide shows after it
};

struct Example {
  std::string setup;
  std::vector<Command> commands;
  bool elided = false;  ///< holds a "..." line
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string rtrim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  return text;
}

bool isElision(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && rtrim(line.substr(first)) == "...";
}

/// The marked examples of a guide; a marked block that is not one is an
/// error in the guide.
std::vector<Example> examplesOf(const std::vector<std::string>& lines, std::string& error) {
  static const std::regex marker(R"(^<!-- example(?::\s*(.*?))?\s*-->\s*$)");
  std::vector<Example> examples;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, marker)) continue;
    if (i + 1 >= lines.size() || lines[i + 1].rfind("```", 0) != 0) {
      error = "line " + std::to_string(i + 1) + ": the marker is not followed by a fenced block";
      return {};
    }
    Example example;
    example.setup = m[1];
    size_t j = i + 2;
    for (; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) {
      if (lines[j].rfind("$ ", 0) == 0) {
        example.commands.push_back({lines[j].substr(2), j, {}});
      } else if (example.commands.empty()) {
        error = "line " + std::to_string(j + 1) + ": an example block starts with its first command (\"$ \")";
        return {};
      } else {
        example.elided = example.elided || isElision(lines[j]);
        example.commands.back().expected.push_back(lines[j]);
      }
    }
    if (j == lines.size() || example.commands.empty()) {
      error = "line " + std::to_string(i + 1) + ": the example block has no commands or no end";
      return {};
    }
    examples.push_back(std::move(example));
    i = j;
  }
  return examples;
}

/// Whether the lines match the expected ones, "..." standing for any number
/// of lines.
bool matches(const std::vector<std::string>& expected, size_t e, const std::vector<std::string>& actual, size_t a) {
  for (; e < expected.size(); ++e, ++a) {
    if (isElision(expected[e])) {
      for (size_t skip = a; skip <= actual.size(); ++skip) {
        if (matches(expected, e + 1, actual, skip)) return true;
      }
      return false;
    }
    if (a >= actual.size() || rtrim(expected[e]) != rtrim(actual[a])) return false;
  }
  return a == actual.size();
}

/// A folder that looks like the project's root with this build in "build".
class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "m16_doc_example_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    for (const fs::directory_entry& entry : fs::directory_iterator(M16_SOURCE_DIR)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("build", 0) == 0 || name == ".git") continue;
      fs::create_symlink(entry.path(), path_ / name);
    }
    fs::create_directory_symlink(M16_BUILD_DIR, path_ / "build");
  }
  ~WorkFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);  // the links, not what they point to
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

/// Runs a command line in the folder; its output, or a note of what went wrong.
std::string run(const std::string& command, const fs::path& folder, int* status) {
  const char* path = std::getenv("PATH");
  ChildProcess shell({"/bin/sh", "-c", "cd \"$0\" || exit 99; exec </dev/null 2>&1; " + command, folder.string()},
                     {{"PATH", std::string(M16_BUILD_DIR) + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")},
                      {"LC_ALL", "C.UTF-8"},
                      {"HOME", folder.string()},
                      {"TERM", "dumb"}});
  *status = shell.wait(kCommandMs);
  if (*status == -1000) return "(did not end within " + std::to_string(kCommandMs / 1000) + " s)\n";
  return shell.out();
}

std::vector<fs::path> guides() {
  std::vector<fs::path> paths = {"README.md", "demo/README.md", "sim/README.md", "editors/vscode/README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(M16_SOURCE_DIR) / "docs")) {
    if (entry.path().extension() == ".md") paths.push_back(fs::relative(entry.path(), M16_SOURCE_DIR));
  }
  std::sort(paths.begin() + 4, paths.end());
  return paths;
}

class DocExamples : public ::testing::TestWithParam<fs::path> {};

TEST_P(DocExamples, ShowWhatTheProgramsPrint) {
  const fs::path guide = fs::path(M16_SOURCE_DIR) / GetParam();
  std::vector<std::string> lines = splitLines(readFile(guide));
  std::string error;
  const std::vector<Example> examples = examplesOf(lines, error);
  ASSERT_TRUE(error.empty()) << GetParam().string() << ": " << error;
  const bool update = std::getenv("M16_UPDATE_EXAMPLES") != nullptr;
  // Fresh output of the commands of blocks without "...", by their lines, for an update.
  std::vector<std::pair<const Command*, std::vector<std::string>>> fresh;
  for (const Example& example : examples) {
    WorkFolder folder;
    ASSERT_FALSE(folder.path().empty());
    int status = 0;
    if (!example.setup.empty()) {
      const std::string out = run(example.setup, folder.path(), &status);
      ASSERT_EQ(status, 0) << GetParam().string() << ": the setup '" << example.setup << "' failed:\n" << out;
    }
    for (const Command& command : example.commands) {
      const std::vector<std::string> actual = splitLines(run(command.text, folder.path(), &status));
      if (matches(command.expected, 0, actual, 0)) continue;
      if (update && !example.elided) {
        fresh.emplace_back(&command, actual);
        continue;
      }
      std::string shown;
      for (const std::string& line : actual) shown += line + "\n";
      ADD_FAILURE() << GetParam().string() << ":" << command.line + 1 << ": '$ " << command.text
                    << "' printed (status " << status << "):\n"
                    << shown;
    }
  }
  if (!fresh.empty()) {
    // From the last to the first, so that earlier line numbers hold.
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
      const Command& command = *it->first;
      const auto first = lines.begin() + static_cast<long>(command.line) + 1;
      lines.erase(first, first + static_cast<long>(command.expected.size()));
      lines.insert(lines.begin() + static_cast<long>(command.line) + 1, it->second.begin(), it->second.end());
    }
    std::ofstream out(guide, std::ios::binary);
    for (const std::string& line : lines) out << line << "\n";
    std::printf("%s: %zu example outputs written\n", GetParam().string().c_str(), fresh.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Guides, DocExamples, ::testing::ValuesIn(guides()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The matching itself: "..." takes any run of lines, and only that.
TEST(DocExampleMatching, ElisionsTakeAnyRunOfLines) {
  using Lines = std::vector<std::string>;
  EXPECT_TRUE(matches({"a", "...", "d"}, 0, {"a", "b", "c", "d"}, 0));
  EXPECT_TRUE(matches({"a", "  ...", "d"}, 0, {"a", "d"}, 0));
  EXPECT_TRUE(matches({"a ", "..."}, 0, {"a", "b"}, 0));
  EXPECT_FALSE(matches({"a", "...", "d"}, 0, {"a", "b", "c"}, 0));
  EXPECT_FALSE(matches({"a", "b"}, 0, {"a", "b", "c"}, 0));
  EXPECT_FALSE(matches({"a...", "b"}, 0, {"a", "x", "b"}, 0));
  EXPECT_TRUE(matches(Lines{}, 0, Lines{}, 0));
}

}  // namespace
