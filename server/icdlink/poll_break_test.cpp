#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "server/icdlink/abandon.h"
#include "server/icdlink/icd_operations.h"
#include "server/idelink/ide_link.h"
#include "tests/support/ide_client.h"
#include "tests/support/open_link.h"
#include "tests/support/wait_until.h"

namespace icdserver {
namespace {

using testing::IdeClient;

struct PollCase {
  const char* oldest;
  bool abandons;
};

// Shows a case as its text in test names, rather than the bytes of the struct.
void PrintTo(const PollCase& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.oldest)); }

class IcdPollBreakTest : public ::testing::TestWithParam<PollCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::openLinkAsIde(request, event));
  }
  void TearDown() override {
    request.close();
    event.close();
    resetIdeLink();
  }
  IdeClient request;
  IdeClient event;
};

TEST_P(IcdPollBreakTest, AbandonsOnlyForAQueuedHaltOrStop) {
  const PollCase& c = GetParam();
  ASSERT_TRUE(request.send(c.oldest));
  ASSERT_TRUE(testing::waitUntil([] { return chunksReceived(REQUEST_CHANNEL) > 0; }));
  if (c.abandons) {
    EXPECT_THROW(IcdPollBreak(), CommandAbandoned);
  } else {
    EXPECT_NO_THROW(IcdPollBreak());
  }
  // The chunk stays queued for the main loop either way.
  std::string text;
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, text), static_cast<int>(std::string(c.oldest).size()));
}

INSTANTIATE_TEST_SUITE_P(Texts, IcdPollBreakTest,
                         ::testing::Values(PollCase{"halt\n", true}, PollCase{"stop", true},
                                           PollCase{"stopx\n", true}, PollCase{"halt$1\n", true},
                                           PollCase{"hal", false}, PollCase{"step\n", false},
                                           PollCase{"Halt\n", false}, PollCase{"ram\n", false}));

TEST_F(IcdPollBreakTest, FindsAHaltOrStopBehindOtherRequests) {
  // One send at a time, each queued before the next, so that they stay apart.
  for (const char* chunk : {"registery\n", "ram\n"}) {
    const long before = chunksReceived(REQUEST_CHANNEL);
    ASSERT_TRUE(request.send(chunk));
    ASSERT_TRUE(testing::waitUntil([before] { return chunksReceived(REQUEST_CHANNEL) > before; }));
  }
  EXPECT_NO_THROW(IcdPollBreak());
  ASSERT_TRUE(request.send("halt\n"));
  ASSERT_TRUE(testing::waitUntil([] { return chunksReceived(REQUEST_CHANNEL) == 3; }));
  EXPECT_THROW(IcdPollBreak(), CommandAbandoned);
  // Nothing is taken or reordered: the main loop runs them as they came.
  std::string text;
  for (const char* chunk : {"registery\n", "ram\n", "halt\n"}) {
    EXPECT_EQ(readChunk(REQUEST_CHANNEL, text), static_cast<int>(std::string(chunk).size()));
    EXPECT_EQ(text, chunk);
  }
}

TEST_F(IcdPollBreakTest, ReturnsOnAnEmptyQueueAndAbandonsOnceTheSessionEnds) {
  EXPECT_NO_THROW(IcdPollBreak());
  requestStop();
  EXPECT_THROW(IcdPollBreak(), CommandAbandoned);
}

}  // namespace
}  // namespace icdserver
