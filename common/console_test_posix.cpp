// A terminal shows GBK texts in its locale's character set; the system's own
// texts reach it as they are.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/console.h"

namespace m16console {
namespace {

/// A pseudo-terminal: the program writes the slave (as a FILE*), the test
/// reads what the terminal got from the master.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave >= 0) slave_ = ::fdopen(slave, "w");
  }
  ~Terminal() {
    if (slave_ != nullptr) std::fclose(slave_);
    if (master_ >= 0) ::close(master_);
  }
  std::FILE* stream() const { return slave_; }
  /// What has arrived, line ends as the terminal turns them ("\r\n").
  std::string shown() {
    std::string text;
    char buffer[256];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int master_ = -1;
  std::FILE* slave_ = nullptr;
};

/// Sets LC_ALL for the life of the object.
class Locale {
 public:
  explicit Locale(const char* name) {
    if (const char* old = std::getenv("LC_ALL")) saved_ = old, had_ = true;
    ::setenv("LC_ALL", name, 1);
  }
  ~Locale() {
    if (had_) {
      ::setenv("LC_ALL", saved_.c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(ConsoleOnATerminal, GbkTextsShowInTheLocalesCharacterSet) {
  Terminal terminal;
  ASSERT_NE(terminal.stream(), nullptr);
  EXPECT_TRUE(is_console(terminal.stream()));
  Locale utf8("C.UTF-8");
  write(terminal.stream(), "Run Watch Find an Exception 0x0010-0x0012\xA1\xA3\n", Encoding::gbk);
  EXPECT_EQ(terminal.shown(), "Run Watch Find an Exception 0x0010-0x0012\xE3\x80\x82\r\n");
  // A byte that no GBK character starts, and a character cut at the end.
  write(terminal.stream(), "a\xFFz\xA1", Encoding::gbk);
  EXPECT_EQ(terminal.shown(), "a?z?");
  // The system's own texts are not touched.
  write(terminal.stream(), "/tmp/\xE7\xA4\xBA\xE4\xBE\x8B/a.lst\n");
  EXPECT_EQ(terminal.shown(), "/tmp/\xE7\xA4\xBA\xE4\xBE\x8B/a.lst\r\n");
}

}  // namespace
}  // namespace m16console
