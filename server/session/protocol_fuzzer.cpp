// Feeds arbitrary IDE input to the command decoder and the field splitter,
// checks what they promise, and then runs the commands through their handlers
// against an in-memory model of the ICD (tests/support/model_icd.h), which
// aborts when the server asks it for more than the ICD link accepts. Under
// the sanitizers this shows that no input makes a handler read or write
// outside its images or buffers.
//
// Input: a header of five bytes (layout and program counter width, RAM bank
// count, SFR bank count, the program counter's two bytes), then request
// chunks separated by zero bytes, as the receive thread would queue them.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "server/debuginfo/debug_tables.h"
#include "server/icdlink/abandon.h"
#include "server/icdlink/target_state.h"
#include "server/idelink/ide_link.h"
#include "server/session/main_loop.h"
#include "server/session/protocol.h"
#include "server/session/reporting.h"
#include "server/session/session_state.h"
#include "server/startup/server_settings.h"
#include "tests/support/model_icd.h"

namespace {

using namespace icdserver;

/// ICD operations one input may cost before the session ends.
constexpr long OPERATION_BUDGET = 2000;
constexpr size_t HEADER_SIZE = 5;

struct FuzzExit {};

void checkDecoding(std::string_view chunk) {
  const LetterSum word = letterSum(chunk);
  if (word.end > chunk.size() || word.sum < 0) {
    std::abort();
  }
  std::string arguments = "unchanged";
  const int index = decodeCommand(chunk, arguments);
  if (index < 0 || index > CMD_UNKNOWN) {
    std::abort();
  }
  if (index == CMD_UNKNOWN ? arguments != "unchanged" : arguments.size() > chunk.size()) {
    std::abort();
  }
  const int count = tokenizeArguments(index == CMD_UNKNOWN ? chunk : std::string_view(arguments));
  if (count < 0 || static_cast<size_t>(count) != tokenTable.size()) {
    std::abort();
  }
  for (const std::string& field : tokenTable) {
    if (field.empty() || field.find_first_of(std::string_view("$\r\n\0", 4)) != std::string::npos) {
      std::abort();
    }
  }
}

/// A small program: user code in main.c (present in the project directory),
/// library code in lib.c (absent). Walks end at a return, or go round a loop
/// (0x250 in main.c, 0x420 in lib.c) where no return lies ahead.
void loadProgram() {
  struct Word {
    int address;
    uint32_t word;
    const char* file;
    uint32_t line;
  };
  const Word words[] = {
      {0x100, 0x0000, "main.c", 10}, {0x101, 0xD200, "main.c", 11}, {0x102, 0xE010, "main.c", 12},
      {0x103, 0xD400, "main.c", 13}, {0x104, 0x0000, "main.c", 14}, {0x105, 0x0008, "main.c", 15},
      {0x200, 0x0000, "main.c", 20}, {0x201, 0x0008, "main.c", 21}, {0x210, 0x0920, "main.c", 30},
      {0x211, 0x0008, "main.c", 31}, {0x212, 0x5102, "main.c", 32}, {0x213, 0x0008, "main.c", 33},
      {0x240, 0xE010, "main.c", 40}, {0x241, 0xC300, "main.c", 41}, {0x1300, 0x0009, "main.c", 50},
      {0x400, 0x0000, "lib.c", 1},   {0x401, 0xD410, "lib.c", 2},   {0x402, 0x0008, "lib.c", 3},
      {0x410, 0x0000, "lib.c", 10},  {0x411, 0xB000, "lib.c", 11},  {0x250, 0x0000, "main.c", 60},
      {0x251, 0xC250, "main.c", 61}, {0x420, 0xE000, "lib.c", 20},  {0x421, 0xC420, "lib.c", 21},
  };
  for (const Word& w : words) {
    code_word_table[w.address] = w.word;
    line_table[w.address] = make_line_record(w.file, w.line);
  }
  add_variable(make_variable_record("counter", nullptr, 0x20));
  add_variable(make_variable_record("flag", "main.c", 0x1F4));
}

void configure(const uint8_t* header) {
  constexpr int PC_MASKS[4] = {0x1F, 0x3F, 0x7F, 0x1F};
  const std::string sourceDir = settings.sourceDir;
  settings = ServerSettings{};
  settings.sourceDir = sourceDir;
  settings.programMemorySize = 0x2000;
  settings.bankedRam = (header[0] & 1) != 0;
  settings.pcHighMask = PC_MASKS[(header[0] >> 1) & 3];
  // Counts beyond the images' 32 banks too: start-up would cut them, and
  // the handlers must not rely on it.
  settings.ramBankCount = header[1];
  settings.sfrBankCount = header[2];
  testing::resetModelTarget(header[3] | (header[4] << 8), OPERATION_BUDGET);
}

void runChunk(std::string_view chunk) {
  checkDecoding(chunk);
  std::string arguments;
  const int index = decodeCommand(chunk, arguments);
  try {
    reportStopIfHalted();
  } catch (const CommandAbandoned&) {
  }
  try {
    runCommand(index, arguments);
  } catch (const CommandAbandoned&) {
  }
}

/// Once per process (the seed replay of ordinary builds has no initialiser).
void initialize() {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  // Console messages would drown the fuzzer's own output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::abort();
  }
  static char dir[] = "/tmp/session_fuzz_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::abort();
  }
  std::ofstream(std::string(dir) + "/main.c") << "\n";
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  settings.sourceDir = dir;
  loadProgram();
  setExitHook([](int) { throw FuzzExit{}; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  initialize();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkDecoding(input);
  uint8_t header[HEADER_SIZE] = {};
  std::memcpy(header, data, size < HEADER_SIZE ? size : HEADER_SIZE);
  configure(header);
  resetSessionState();
  stopRequested = 0;
  std::memset(sfrImage, 0, sizeof sfrImage);
  std::memset(ramImage, 0, sizeof ramImage);
  std::memset(flatImage, 0, sizeof flatImage);
  coreSnapshot = CoreSnapshot{};
  savedPage = 0;
  try {
    size_t at = size < HEADER_SIZE ? size : HEADER_SIZE;
    while (at < size && !stopRequested) {
      const size_t end = std::min(input.find('\0', at), size);
      runChunk(input.substr(at, end - at));
      at = end + 1;
    }
  } catch (const FuzzExit&) {
    // A fatal error: the server would end here.
  }
  stopRequested = 0;
  return 0;
}
