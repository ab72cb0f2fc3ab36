// m16dump on files that are no objects or that need more memory than there
// is: each ends with its message and status 1, quickly and in little memory.
// The program runs as a real process whose peak resident size is measured;
// outside sanitizer builds it also runs under an address-space limit, so that
// a reader that grew without bound would fail fast instead of taking the
// machine's memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objlib/coff_format.h"
#include "objlib/coff_writer.h"
#include "tests/support/child_process.h"

namespace m16 {
namespace {

namespace fs = std::filesystem;
using icdserver::testing::addressSanitizerBuild;
using icdserver::testing::ChildProcess;

constexpr size_t ADDRESS_SPACE_LIMIT = size_t{512} << 20;
constexpr int WAIT_MS = 60000;  // generous: the machine is shared

class M16dumpLimits : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("m16dump_limits_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(M16dumpLimits, RefusesWhatIsNoRegularFileWithoutReadingIt) {
  const std::string zero = path("zero.cof");
  fs::create_symlink("/dev/zero", zero);  // bytes without end
  const std::string fifo = path("pipe.cof");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it would wait forever
  for (const std::string& file : {zero, fifo, dir_.string()}) {
    SCOPED_TRACE(file);
    ChildProcess dump({M16DUMP_PATH, file}, {}, addressSanitizerBuild() ? 0 : ADDRESS_SPACE_LIMIT);
    ASSERT_TRUE(dump.started());
    EXPECT_EQ(dump.wait(WAIT_MS), 1);
    EXPECT_EQ(dump.out(), "");
    EXPECT_EQ(dump.err(), "m16dump: \"" + file + "\" is not a regular file\n");
  }
}

TEST_F(M16dumpLimits, ChecksTheHeaderBeforeReadingAHugeFile) {
  struct huge_case {
    const char* name;
    uint16_t magic;
    const char* message;
  };
  const huge_case cases[] = {
      {"notes.cof", 0x2020, "m16dump: invalid magic number in \"%s\"\n"},
      {"huge.cof", coff::MAGIC_NEW, "m16dump: \"%s\" is larger than 64 MiB, far beyond any object file\n"},
  };
  for (const huge_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(c.name);
    write_file_bytes(file, {static_cast<uint8_t>(c.magic), static_cast<uint8_t>(c.magic >> 8)});
    fs::resize_file(file, uint64_t{1} << 30);  // sparse: no disk space taken
    ChildProcess dump({M16DUMP_PATH, file}, {}, addressSanitizerBuild() ? 0 : ADDRESS_SPACE_LIMIT);
    ASSERT_TRUE(dump.started());
    EXPECT_EQ(dump.wait(WAIT_MS), 1);
    char expected[1024];
    std::snprintf(expected, sizeof expected, c.message, file.c_str());
    EXPECT_EQ(dump.err(), expected);
    // Far below the file's gigabyte (a sanitizer build runs larger).
    EXPECT_LT(dump.peakResidentKiB(), 128 * 1024);
  }
}

TEST_F(M16dumpLimits, RunningOutOfMemoryIsAnErrorNotAnAbort) {
  if (addressSanitizerBuild()) {
    GTEST_SKIP() << "the sanitizer's shadow memory cannot live under an address-space limit";
  }
  // 1000 one-byte sections, each in a 64K block of its own: a small, valid
  // file whose memory images take 125 MiB, more than the limit leaves.
  coff_builder b;
  for (uint32_t s = 0; s < 1000; ++s) {
    coff_section_def def;
    def.name = "s";
    def.flags = coff::SECTION_DATA;
    def.address = s << 16;
    def.size = 1;
    def.has_raw_data = true;
    b.add_section(def);
  }
  const std::string file = path("wide.cof");
  write_file_bytes(file, b.bytes());
  ChildProcess dump({M16DUMP_PATH, file}, {}, size_t{64} << 20);
  ASSERT_TRUE(dump.started());
  EXPECT_EQ(dump.wait(WAIT_MS), 1);
  EXPECT_EQ(dump.err(), "m16dump: out of memory\n");
}

}  // namespace
}  // namespace m16
