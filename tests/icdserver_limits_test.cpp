// icdserver as a real process against an IDE that floods it and an object
// file that is none: the server's resident size stays flat, and it ends the
// way it should. icdserver_timed_fake is the server linked with the ICD test
// double, whose status queries take as long as a real ICD's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/ide_client.h"
#include "tests/support/sample_program.h"

namespace icdserver {
namespace {

using testing::freeLoopbackPort;
using testing::IdeClient;
using testing::addressSanitizerBuild;
using testing::ChildProcess;

namespace fs = std::filesystem;

/// Growth of the resident size that a flood may cause at most: a generous
/// bound far below the flood's size.
constexpr long GROWTH_LIMIT_KIB = 48 * 1024;
constexpr size_t FLOOD_BYTES = size_t{192} << 20;
constexpr size_t ADDRESS_SPACE_LIMIT = size_t{1} << 30;

class IcdserverLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("icdserver_limits_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::unsetenv("ICDSERVER_BIND_ADDRESS");
    if (addressSanitizerBuild()) {
      // The sanitizer keeps freed memory resident for a while (its quarantine,
      // 256 MiB by default); what is measured here is what the server keeps.
      const char* options = std::getenv("ASAN_OPTIONS");
      environment_.emplace_back("ASAN_OPTIONS", std::string(options != nullptr ? options : "") + ":quarantine_size_mb=0");
    }
    requestPort_ = freeLoopbackPort();
    eventPort_ = freeLoopbackPort();
  }
  void TearDown() override {
    request_.close();
    event_.close();
    server_.reset();
    fs::remove_all(dir_);
  }

  /// Starts the server on the object (the sample program by default), outside
  /// sanitizer builds under an address-space limit so that unbounded growth
  /// fails fast, and connects both channels.
  void start(std::string object = "") {
    if (object.empty()) {
      object = testing::writeSampleProgram(dir_.string());
    }
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ICDSERVER_FAKE_BINARY, std::to_string(requestPort_), std::to_string(eventPort_),
                                 dir_.string(), object, "4096"},
        environment_, addressSanitizerBuild() ? 0 : ADDRESS_SPACE_LIMIT);
    ASSERT_TRUE(server_->started());
    ASSERT_TRUE(request_.connectTo(requestPort_, 30000));
    ASSERT_TRUE(event_.connectTo(eventPort_, 30000));
  }

  /// Starts a session: the server is then in its main loop.
  void startSession() {
    start();
    ASSERT_EQ(event_.readText(30000), "debuggerStarted\n");
    ASSERT_TRUE(request_.send("start$0\n"));
    ASSERT_EQ(request_.readText(30000), "ok\n");
  }

  /// The resident size once it has settled after start-up.
  long settledResidentKiB() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return server_->residentKiB();
  }

  fs::path dir_;
  int requestPort_ = 0;
  int eventPort_ = 0;
  IdeClient request_;
  IdeClient event_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(IcdserverLimits, DataWrittenOnTheEventChannelIsNotKept) {
  startSession();
  const long before = settledResidentKiB();
  ASSERT_GT(before, 0);
  const std::string flood(FLOOD_BYTES, 'e');
  // The server reads all of it ...
  ASSERT_EQ(event_.sendWhileTaken(flood, 20000, 240000), flood.size());
  // ... once the last bytes have left the socket buffers, none of it is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long after = server_->residentKiB();
  EXPECT_LT(after - before, GROWTH_LIMIT_KIB) << "resident " << before << " KiB before, " << after << " after";
  event_.close();
  EXPECT_EQ(server_->wait(30000), 0);
}

TEST_F(IcdserverLimits, AFloodOfRequestsIsHeldBackInsteadOfKept) {
  startSession();
  const long before = settledResidentKiB();
  ASSERT_GT(before, 0);
  // Commands without end, and no reply read. The server takes one per pass of
  // its main loop; TCP holds the rest back.
  std::string flood;
  flood.reserve(FLOOD_BYTES);
  while (flood.size() < FLOOD_BYTES) {
    flood += "NOTACOMMAND$0123456789\n";
  }
  // The resident size is sampled while the flood goes on.
  long most = before;
  std::atomic<bool> flooding{true};
  std::thread sampler([&] {
    while (flooding) {
      most = std::max(most, server_->residentKiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    most = std::max(most, server_->residentKiB());
  });
  const size_t sent = request_.sendWhileTaken(flood, 20000, 5000);
  flooding = false;
  sampler.join();
  EXPECT_LT(sent, flood.size());
  EXPECT_LT(most - before, GROWTH_LIMIT_KIB) << "resident " << before << " KiB before, at most " << most;
  // Leaving while commands are held back ends the session at once.
  request_.close();
  event_.close();
  EXPECT_EQ(server_->wait(30000), 0);
}

TEST_F(IcdserverLimits, AnObjectThatIsNoRegularFileEndsTheStartWithAnError) {
  const std::string zero = (dir_ / "zero.cof").string();
  fs::create_symlink("/dev/zero", zero);
  start(zero);
  EXPECT_EQ(server_->wait(60000), 1);
  EXPECT_NE(server_->out().find("error: \"" + zero + "\" is not a regular file\n"), std::string::npos)
      << server_->out();
}

}  // namespace
}  // namespace icdserver
