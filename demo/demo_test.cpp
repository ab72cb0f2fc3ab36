// The demo object as the debug server loads it: every case the debugger's
// stepping logic has to handle is in it, and every program word has a line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "server/debuginfo/debug_tables.h"
#include "server/debuginfo/loader.h"
#include "server/startup/server_settings.h"

namespace icdserver {
namespace {

constexpr int32_t PROGRAM_WORDS = 8192;  // the demo runs with PROGRAM_WORDS 8192
constexpr int32_t RESERVED_AREA = PROGRAM_WORDS - 8;

// The debugger's instruction classes, by program word.
bool is_call(uint32_t w) { return (w & 0xF000) == 0xD000; }
bool is_jump(uint32_t w) { return (w & 0xF000) == 0xC000; }
bool is_return(uint32_t w) { return w == 0x0008 || w == 0x0009 || (w & 0xF800) == 0xB000; }
bool is_page_select(uint32_t w) { return (w & 0xFF00) == 0xE000; }
bool is_skip(uint32_t w) {
  const uint32_t high = w & 0xFF00;
  return high == 0x0800 || high == 0x0900 || high == 0x0C00 || high == 0x0D00 || (w & 0xF800) == 0x7000 ||
         (w & 0xF800) == 0x7800 || (w & 0xFFC0) == 0xF780 || (w & 0xFFC0) == 0xF7C0 || (w & 0xFFF8) == 0xFF50 ||
         (w & 0xFFF8) == 0xFF58;
}
bool is_pc_write(uint32_t w) { return ((w & 0xF000) < 0x6000 && (w & 0x01FF) == 0x0102) || (w & 0xF0FF) == 0x6002; }

class Demo : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    reset_debug_tables();
    settings.sourceDir = DEMO_SOURCE_DIR;
    load_debug_info(DEMO_OBJECT);
  }
  static void TearDownTestSuite() { reset_debug_tables(); }

  static bool user_code(int32_t address) {
    const line_record* line = line_at_address(address);
    return line != nullptr && source_missing(line->file) == 0;
  }
  static bool library_code(int32_t address) {
    const line_record* line = line_at_address(address);
    return line != nullptr && source_missing(line->file) == 1;
  }
  // Addresses whose word passes the test.
  template <typename Test>
  static std::vector<int32_t> words_where(Test test) {
    std::vector<int32_t> found;
    for (const auto& [address, word] : code_word_table) {
      if (test(address, word)) found.push_back(address);
    }
    return found;
  }
};

TEST_F(Demo, EveryWordStandsOnARealSourceLine) {
  std::vector<std::string> main_c;
  std::ifstream in(std::string(DEMO_SOURCE_DIR) + "/main.c");
  for (std::string line; std::getline(in, line);) main_c.push_back(line);
  ASSERT_FALSE(code_word_table.empty());
  for (const auto& [address, word] : code_word_table) {
    EXPECT_LT(address, RESERVED_AREA) << "the reserved area stays empty";
    const line_record* line = line_at_address(address);
    ASSERT_NE(line, nullptr) << "word " << address << " has no line: a halt there would be fatal";
    if (std::string(line->file) == "main.c") {
      ASSERT_LE(line->line, main_c.size());
      EXPECT_NE(main_c[line->line - 1].find_first_not_of(" \t"), std::string::npos)
          << "main.c:" << line->line << " is empty";
    } else {
      EXPECT_STREQ(line->file, "delay.c");
    }
  }
  // A reset stops on the reset vector: user code.
  EXPECT_TRUE(user_code(0));
}

TEST_F(Demo, CallsIntoLibraryCode) {
  const auto calls = words_where([](int32_t a, uint32_t w) {
    return is_call(w) && user_code(a) && library_code(static_cast<int32_t>(w & 0x0FFF));
  });
  EXPECT_FALSE(calls.empty());
  EXPECT_EQ(source_missing("delay.c"), 1);
}

TEST_F(Demo, ChangesPageAndJumpsThere) {
  // A MOVP of page 1 right before a JMP lands on user code in page 1, and a
  // MOVP of page 0 in page 1 leads back.
  const auto there = words_where([](int32_t a, uint32_t w) {
    const uint32_t next = code_word_at(a + 1);
    return is_page_select(w) && ((w >> 4) & 0xF) == 1 && a < 0x1000 && is_jump(next) &&
           user_code(static_cast<int32_t>(0x1000 | (next & 0x0FFF)));
  });
  EXPECT_FALSE(there.empty());
  const auto back = words_where([](int32_t a, uint32_t w) {
    return is_page_select(w) && ((w >> 4) & 0xF) == 0 && a >= 0x1000 && user_code(a);
  });
  EXPECT_FALSE(back.empty());
}

TEST_F(Demo, SkipsRightBeforeAReturn) {
  const auto skips = words_where(
      [](int32_t a, uint32_t w) { return is_skip(w) && is_return(code_word_at(a + 1)) && user_code(a); });
  EXPECT_FALSE(skips.empty());
}

TEST_F(Demo, WritesThePcLowByte) {
  // In page 0 below 0x100, where PCH 0 makes the written byte the whole target.
  const auto writes = words_where([](int32_t a, uint32_t w) { return is_pc_write(w) && a < 0x100 && user_code(a); });
  EXPECT_FALSE(writes.empty());
}

TEST_F(Demo, LoopsForever) {
  // main's loop ends with a JMP back to an earlier word of user code.
  const auto loops = words_where([](int32_t a, uint32_t w) {
    return is_jump(w) && user_code(a) && static_cast<int32_t>(w & 0x0FFF) < (a & 0x0FFF) &&
           user_code(static_cast<int32_t>(w & 0x0FFF));
  });
  EXPECT_FALSE(loops.empty());
}

TEST_F(Demo, VariablesFromTheObjectAndTheEquateFile) {
  const struct {
    const char* name;
    int32_t address;
  } from_object[] = {{"counter", 0x20}, {"limit", 0x21}, {"countdown", 0x22},
                     {"laps", 0x23},    {"lamp", 0x24},  {"seen", 0x25},
                     {"shown", 0x30},   {"total", 0x32}, {"last", 0x36}, {"cursor", 0x38}};
  for (const auto& v : from_object) {
    const variable_record* r = find_variable(nullptr, v.name);
    ASSERT_NE(r, nullptr) << v.name;
    EXPECT_EQ(r->address, v.address) << v.name;
    EXPECT_EQ(r->module, nullptr) << v.name;
  }
  const variable_record* port = find_variable(nullptr, "PORTB");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->address, 0x06);
  EXPECT_NE(port->module, nullptr);
}

}  // namespace
}  // namespace icdserver
