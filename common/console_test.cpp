// Console output: what goes to a file stays the program's bytes, whatever
// their encoding; the platform files' tests show what a console gets.
#include "common/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace m16console {
namespace {

// Runs writeTo on a temporary file, which is never a console, and returns every byte it wrote,
// read back after rewinding. Returns an empty string and records a failure when no temporary file
// can be made.
std::string writtenToFile(const std::function<void(std::FILE*)>& writeTo) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return std::string();
  }
  EXPECT_FALSE(is_console(file));
  writeTo(file);
  std::rewind(file);
  std::string bytes;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    bytes += static_cast<char>(c);
  }
  std::fclose(file);
  return bytes;
}

TEST(Console, AFileGetsTheBytesAsTheyAre) {
  // GBK bytes, UTF-8 bytes and an embedded NUL all reach a file unchanged, whichever encoding is
  // named.
  EXPECT_EQ(writtenToFile([](std::FILE* f) { write(f, "found\xA1\xA3\n", Encoding::gbk); }), "found\xA1\xA3\n");
  EXPECT_EQ(writtenToFile([](std::FILE* f) { write(f, "caf\xC3\xA9 \xE6\x96\x87\n"); }), "caf\xC3\xA9 \xE6\x96\x87\n");
  EXPECT_EQ(writtenToFile([](std::FILE* f) { write(f, std::string_view("a\0b", 3)); }), std::string("a\0b", 3));
}

TEST(Console, PrintFormatsTextsOfAnyLength) {
  const std::string long_text(3000, 'x');
  EXPECT_EQ(writtenToFile([](std::FILE* f) { print(f, "%s: %d%%\n", "tarnwick", 42); }), "tarnwick: 42%\n");
  // A 3000-character argument is larger than vprint's 512-byte buffer, so this case takes the
  // second, exactly sized formatting pass.
  EXPECT_EQ(writtenToFile([&](std::FILE* f) { print(f, "[%s]", long_text.c_str()); }), "[" + long_text + "]");
}

}  // namespace
}  // namespace m16console
