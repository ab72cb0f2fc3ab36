// What the tests of the command handlers share: a session whose ICD is a
// scripted ICD on a pseudo-terminal and whose IDE is the test over loopback,
// a small debugged program, and the commands' words.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/session/main_loop.h"
#include "server/session/protocol.h"
#include "server/session/session_state.h"
#include "server/session/test_command_words.h"
#include "server/startup/server_settings.h"
#include "tests/support/icd_script.h"
#include "tests/support/ide_client.h"
#include "tests/support/open_link.h"
#include "tests/support/scripted_link.h"
#include "tests/support/wait_until.h"

namespace icdserver::testing {

/// The texts that arrive on a client until it stays quiet for a short while.
inline std::vector<std::string> textsOf(IdeClient& client) {
  std::vector<std::string> texts;
  while (std::optional<std::string> text = client.readText(50)) {
    texts.push_back(*text);
  }
  return texts;
}

/// One program word, and the source line it belongs to (none when file is null).
struct ProgramWord {
  int address;
  uint32_t word;
  const char* file;
  uint32_t line;
};

class SessionTest : public ScriptedLink {
 protected:
  /// The user's source file, present in the project directory; any other
  /// file name stands for library code.
  static constexpr const char* USER_FILE = "main.c";

  void SetUp() override {
    ScriptedLink::SetUp();
    ASSERT_TRUE(openLinkAsIde(request, event));
    reset_debug_tables();
    std::memset(sfrImage, 0, sizeof sfrImage);
    std::memset(ramImage, 0, sizeof ramImage);
    std::memset(flatImage, 0, sizeof flatImage);
    coreSnapshot = CoreSnapshot{};
    savedPage = 0;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      c = c == '/' ? '_' : c;
    }
    projectDir = std::filesystem::temp_directory_path() / ("session_test_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::create_directories(projectDir);
    std::ofstream(projectDir / USER_FILE) << "int main(void) { return 0; }\n";
    settings.sourceDir = projectDir.string();
    settings.programMemorySize = 0x2000;
    // Stop reports without the state flush, unless a test asks for it.
    fullRefreshPending = 1;
  }

  void TearDown() override {
    request.close();
    event.close();
    resetIdeLink();
    reset_debug_tables();
    std::error_code ignored;
    std::filesystem::remove_all(projectDir, ignored);
    ScriptedLink::TearDown();
  }

  /// Enters the words into the program image and their lines into the line table.
  static void load(const std::vector<ProgramWord>& words) {
    for (const ProgramWord& w : words) {
      code_word_table[w.address] = w.word;
      if (w.file != nullptr) {
        line_table[w.address] = make_line_record(w.file, w.line);
      }
    }
  }

  /// Has the IDE send chunk and waits until the server has queued it; safe
  /// on the scripted ICD's thread.
  bool sendFromIde(const std::string& chunk) {
    const long before = chunksReceived(REQUEST_CHANNEL);
    return request.send(chunk) && waitUntil([before] { return chunksReceived(REQUEST_CHANNEL) > before; });
  }

  /// Runs the command of chunk as the main loop would, without the loop's
  /// own status query.
  static void command(const std::string& chunk) {
    std::string arguments;
    const int index = decodeCommand(chunk, arguments);
    runCommand(index, arguments);
  }

  /// One pass of the main loop, with chunk queued first unless it is empty.
  void pass(const std::string& chunk) {
    if (!chunk.empty()) {
      ASSERT_TRUE(sendFromIde(chunk));
    }
    mainLoopPass();
  }

  std::filesystem::path projectDir;
  IdeClient request;
  IdeClient event;
};

}  // namespace icdserver::testing
