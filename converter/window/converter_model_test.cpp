// The window's behaviour without any window: what browse, drop, convert and
// open do to the two paths, and which message a conversion ends with.
#include "converter/window/converter_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::window;

// Builds the path from a u8string, so the bytes are read as UTF-8 whatever the locale's narrow
// encoding is; the Chinese folder and file names below depend on this.
fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The reverse of from_utf8: the path's UTF-8 bytes, the form in which the model holds and compares
// paths.
std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The messages the model ends with. kInvalid and kDone are compared whole; kFormatError is
// compared only as the beginning of a message.
const std::string kInvalid = "无效文件";
const std::string kDone = "已完成项目的纯汇编化";
const std::string kFormatError = "文件格式内容异常";
// A small listing with CRLF line ends that converts to kDone; the tests turn it into a format
// error by appending one more ".code" line.
const std::string kGood = "\t.include \"p.inc\"\r\n\tfunc._f\t.code\r\n000010  3001  NOP\r\n";

class Model : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A random number in the name keeps tests that run side by side apart; remove_all clears a
    // leftover folder that happens to have the same name.
    dir_ = fs::temp_directory_path() / ("tarnwick_window_" + name + "_" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload, so that a failed clean-up cannot throw out of TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    const fs::path path = dir_ / from_utf8(name);
    fs::create_directories(path.parent_path());
    // Binary mode writes the CRLF line ends unchanged; the path is returned as UTF-8, as a window
    // would pass it.
    std::ofstream(path, std::ios::binary) << bytes;
    return utf8_of(path);
  }
  // Presses convert and runs the job on a thread of its own, as the windows do.
  ConverterModel::Finish convert(ConverterModel& model, std::vector<int>* progress = nullptr) {
    ConverterModel::Start start = model.start_conversion();
    EXPECT_TRUE(start.job.has_value()) << start.message;
    // Without a job, the refusal's message comes back as if it were the outcome, so the caller's
    // message check fails and shows it.
    if (!start.job) return {start.message, false};
    EXPECT_TRUE(model.busy());
    ConversionResult result;
    // The worker writes result and progress, and they are read only after join, which orders those
    // writes before the reads.
    std::thread worker([&] {
      result = run_conversion(*start.job, [progress](int permille) {
        if (progress) progress->push_back(permille);
      });
    });
    worker.join();
    return model.finish_conversion(result);
  }

  fs::path dir_;
};

// With no listing chosen the name is empty, so the model refuses it and never becomes busy.
TEST_F(Model, ConvertBeforeAnyChoiceIsAnInvalidFile) {
  ConverterModel model;
  const ConverterModel::Start start = model.start_conversion();
  EXPECT_FALSE(start.job.has_value());
  EXPECT_EQ(start.message, kInvalid);
  EXPECT_FALSE(model.busy());
  EXPECT_EQ(model.listing_path(), "");
  EXPECT_EQ(model.output_path(), "");
}

TEST_F(Model, ChoicesSetTheListingAndForgetTheOutput) {
  const std::string good = write("中文目录/程序.lst", kGood);
  ConverterModel model;
  model.browse_finished(good);
  EXPECT_EQ(convert(model).message, kDone);
  // The output sits beside the listing, named after its stem plus "_lst2asm.asm": 中文目录/程序.lst
  // gives 中文目录/程序_lst2asm.asm.
  const std::string output = utf8_of(dir_ / from_utf8("中文目录/程序_lst2asm.asm"));
  EXPECT_EQ(model.output_path(), output);
  EXPECT_EQ(model.open_target(), output);
  EXPECT_TRUE(fs::exists(from_utf8(output)));

  // A cancelled file dialog keeps both paths.
  model.browse_finished(std::nullopt);
  EXPECT_EQ(model.listing_path(), good);
  EXPECT_EQ(model.open_target(), output);

  // A drop takes the first file, whatever its name, and the open button does
  // nothing until the next conversion.
  model.files_dropped({"/x/notes.txt", "/x/b.lst", "/x/c.lst"});
  EXPECT_EQ(model.listing_path(), "/x/notes.txt");
  EXPECT_EQ(model.output_path(), "");
  EXPECT_EQ(model.open_target(), std::nullopt);

  // ... and the conversion refuses it, leaving the fields as they are.
  const ConverterModel::Start refused = model.start_conversion();
  EXPECT_FALSE(refused.job.has_value());
  EXPECT_EQ(refused.message, kInvalid);
  EXPECT_EQ(model.listing_path(), "/x/notes.txt");

  // An empty drop has no first file, so the listing stays as it was.
  model.files_dropped({});
  EXPECT_EQ(model.listing_path(), "/x/notes.txt");
  // Choosing a listing again, even the same file, clears the output, so open_target stays empty
  // until a conversion runs.
  model.browse_finished(good);
  EXPECT_EQ(model.listing_path(), good);
  EXPECT_EQ(model.open_target(), std::nullopt);
}

TEST_F(Model, OutcomesAndTheOutputPathTheyLeave) {
  struct Case {
    std::string listing;  // its bytes; empty: the file does not exist
    std::string message;  // the message's beginning
    bool output_exists;
  };
  // The cases are a good listing, a format error, and a missing file; an empty listing string
  // marks the missing one.
  const Case cases[] = {
      {kGood, kDone, true},
      {kGood + "\t.code\r\n", kFormatError, true},
      {"", "cannot open the listing \"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The folder is emptied for each case, so an output left by the previous case cannot satisfy
    // output_exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string listing = c.listing.empty() ? (dir_ / "missing.lst").string() : write("p.lst", c.listing);
    ConverterModel model;
    model.files_dropped({listing});
    const ConverterModel::Finish finish = convert(model);
    // Only the beginning is compared, because the missing-file message goes on to name the path.
    EXPECT_EQ(finish.message.substr(0, c.message.size()), c.message);
    EXPECT_FALSE(finish.close);
    EXPECT_FALSE(model.busy());
    // Known before any file is opened, the output path stays for the open button.
    EXPECT_EQ(model.open_target(), output_path_for(listing));
    EXPECT_EQ(fs::exists(output_path_for(listing)), c.output_exists);
  }
}

TEST_F(Model, ChoicesAndCloseWaitWhileAConversionRuns) {
  const std::string good = write("p.lst", kGood);
  ConverterModel model;
  model.files_dropped({good});
  // The conversion is started but not finished, so the model stays busy: a second start, a drop
  // and a browse are all ignored.
  ConverterModel::Start start = model.start_conversion();
  ASSERT_TRUE(start.job.has_value());
  EXPECT_FALSE(model.start_conversion().job.has_value());
  model.files_dropped({"/x/other.lst"});
  model.browse_finished(std::string("/x/other.lst"));
  EXPECT_EQ(model.listing_path(), good);
  // The close is refused now but remembered; the finish then reports it, and after that the close
  // is allowed.
  EXPECT_FALSE(model.close_requested());

  // This runs on the test's thread with no progress callback, which the header allows to be empty.
  const ConverterModel::Finish finish = model.finish_conversion(run_conversion(*start.job, nullptr));
  EXPECT_TRUE(finish.close);
  EXPECT_TRUE(model.close_requested());
}

TEST_F(Model, ProgressEndsAtTheWholeListing) {
  std::string listing = kGood;
  while (listing.size() < (size_t{9} << 20)) listing += "000010  3001  NOP\r\n";
  ConverterModel model;
  model.files_dropped({write("big.lst", listing)});
  std::vector<int> progress;
  EXPECT_EQ(convert(model, &progress).message, kDone);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GE(progress.front(), 0);
  EXPECT_EQ(progress.back(), 1000);
}

TEST(ProgressRelay, WakesTheWindowOncePerChangeUntilTaken) {
  int wakeups = 0;
  ProgressRelay relay([&wakeups] { ++wakeups; });
  // The relay starts at 0, so a report of 0 is no change and wakes nothing.
  relay.report(0);
  EXPECT_EQ(wakeups, 0);  // nothing new
  relay.report(10);
  // 10 woke the window once. 20 and 30 change the value, but the wake-up has not been taken yet,
  // so they only replace it.
  relay.report(20);
  relay.report(30);
  EXPECT_EQ(wakeups, 1);  // one wake-up until the window takes the value
  EXPECT_EQ(relay.take(), 30);
  // After take, the same 30 is no change; 40 is a change and wakes the window again.
  relay.report(30);
  EXPECT_EQ(wakeups, 1);
  relay.report(40);
  EXPECT_EQ(wakeups, 2);
  EXPECT_EQ(relay.take(), 40);
}

TEST(ProgressRelay, TheLastReportReachesTheWindow) {
  std::atomic<int> wakeups{0};
  ProgressRelay relay([&wakeups] { ++wakeups; });
  // This thread plays the window: it takes a value only after a wake-up and counts that wake-up
  // off. Several reports may collapse into one wake-up, but the last value, 1000, must still
  // arrive. The deadline keeps a lost wake-up from hanging the test.
  std::thread reporter([&relay] {
    for (int i = 0; i <= 1000; ++i) relay.report(i);
  });
  int seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen != 1000 && std::chrono::steady_clock::now() < deadline) {
    if (wakeups.load() > 0) {
      --wakeups;
      seen = relay.take();
    }
    std::this_thread::yield();
  }
  reporter.join();
  EXPECT_EQ(seen, 1000);
}

}  // namespace
