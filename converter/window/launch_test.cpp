// tarnwick without a listing: with a display it becomes the window program
// (the same process, no shell between); without one it prints its usage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Launch : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    std::string pattern = (fs::temp_directory_path() / "tarnwick_launch_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A child that is still running is killed and reaped, for example the window left open by the
    // first test. wait_exit sets pid_ to 0 once the child has been reaped.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts tarnwick without arguments in env, its output going to files.
  void start(std::vector<std::string> env_text) {
    // env_text becomes the child's whole environment, so DISPLAY and the like are never inherited.
    // HOME and XDG_RUNTIME_DIR point into the temporary folder. ASAN_OPTIONS is passed on so that
    // sanitizer builds keep their settings.
    env_text.push_back("HOME=" + dir_.string());
    env_text.push_back("XDG_RUNTIME_DIR=" + dir_.string());
    env_text.push_back("LC_ALL=C.UTF-8");
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env_text.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = TARNWICK_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error go to files that slurp reads after the run.
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does not search PATH, so argv[0] must be the program's full path.
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit status, or -1 when it has not ended within 30 s.
  int wait_exit() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 5 ms. It returns -1 on timeout, leaving pid_ set so that TearDown kills the
    // child, and also returns -1 when a signal ended the child.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string slurp(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  pid_t pid_ = 0;
};

TEST_F(Launch, WithADisplayTarnwickBecomesTheWindowProgram) {
  // has_display accepts QT_QPA_PLATFORM, and the value offscreen lets Qt run without a screen.
  start({"QT_QPA_PLATFORM=offscreen"});
  const fs::path window = fs::canonical(TARNWICK_WINDOW_PROGRAM);
  // execv keeps the pid but changes what /proc/<pid>/exe links to, so the link shows that tarnwick
  // replaced itself with the window program. A failed read_symlink gives an empty path, and
  // polling simply continues.
  const fs::path exe = "/proc/" + std::to_string(pid_) + "/exe";
  bool became_window = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!became_window && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    became_window = fs::read_symlink(exe, ec) == window;
    if (!became_window) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(became_window) << slurp("err.txt");
  // The window stays open until it is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A return of 0 from waitpid with WNOHANG means the child is still running.
  EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0);
}

TEST_F(Launch, WithoutADisplayTheUsageStandsIn) {
  // With an empty environment there is no display, so open_window fails and the test expects exit
  // status 0 along with the usage text.
  start({});
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_NE(slurp("out.txt").find("Usage: tarnwick"), std::string::npos);
  EXPECT_NE(slurp("err.txt").find("tarnwick: no display for the window"), std::string::npos);
}

}  // namespace
