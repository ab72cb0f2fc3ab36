/*
 * Tests Connection against a FakeServer on localhost: calls and their parsed replies, events up to
 * a stop, bounded and interruptible waits, malformed, stray and oversized replies, the end of a
 * session and a connect where nothing listens.
 */
#include "client/connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "client/testing/fake_server.h"

namespace icdclient {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    std::string error;
    ASSERT_TRUE(link.connect("127.0.0.1", server.requestPort(), server.eventPort(), 5000, &error)) << error;
    Event started;
    ASSERT_EQ(link.readEvent(started, 5000), Wait::Text);
    // Each test starts after the server's Started event, so the event channel is known to work.
    ASSERT_EQ(started.kind, EventKind::Started);
  }

  FakeServer server;
  Connection link;
};

TEST_F(ConnectionTest, CallsSendTheWordAndParseTheReply) {
  const CallResult regs = link.call(Command::CoreRegisters, {}, 5000);
  ASSERT_TRUE(regs.ok) << regs.error;
  EXPECT_EQ(std::get<Registers>(regs.value).r[7], 0xffu);

  const CallResult brk = link.call(Command::SetBreakpointAtLine, {"main.c", "12"}, 5000);
  ASSERT_TRUE(brk.ok) << brk.error;
  EXPECT_TRUE(std::get<bool>(brk.value));
  EXPECT_EQ(server.received(), (std::vector<std::string>{"registery", "break$main.c$12"}));
}

TEST_F(ConnectionTest, AResumeIsFollowedByItsStop) {
  ASSERT_TRUE(link.call(Command::StepInto, {}, 5000).ok);
  std::vector<EventKind> seen;
  Event last;
  ASSERT_EQ(link.waitForStop(5000, [&](const Event& e) { seen.push_back(e.kind); }, last), Wait::Text);
  // A step brings Running, then Stopped, and waitForStop hands both to the callback before
  // returning.
  EXPECT_EQ(seen, (std::vector<EventKind>{EventKind::Running, EventKind::Stopped}));
  EXPECT_EQ(last.line, 13);
}

TEST_F(ConnectionTest, WaitsAreBoundedAndInterruptible) {
  // An empty response sends nothing back, so the call must end by its 100 ms timeout.
  server.on(320, FakeResponse{});  // no reply at all
  const CallResult silent = link.call(Command::RamListing, {}, 100);
  EXPECT_EQ(silent.wait, Wait::TimedOut);
  EXPECT_FALSE(silent.ok);

  Event none;
  EXPECT_EQ(link.readEvent(none, 50), Wait::TimedOut);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  link.setInterrupt(pipeFds[0]);
  // One byte in the pipe makes its read end readable; it is never read, so it stays readable.
  ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
  EXPECT_EQ(link.waitForStop(-1, nullptr, none), Wait::Interrupted) << "no limit, but Ctrl-C ends it";
  // Cleared before the pipe is closed, so no later wait watches a closed descriptor.
  link.setInterrupt(net::kInvalid);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST_F(ConnectionTest, MalformedAndUnknownRepliesAreErrorsNotValues) {
  server.on(875, FakeResponse{{"regs$PC|zz\n"}, {}, 0, false, false});
  const CallResult bad = link.call(Command::ProgramCounter, {}, 5000);
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("malformed program counter reply"), std::string::npos) << bad.error;

  server.on(523, FakeResponse{{"ok\n"}, {}, 0, false, false});
  EXPECT_FALSE(link.call(Command::CurrentPosition, {}, 5000).ok);
}

TEST_F(ConnectionTest, AStrayReplyIsNotTakenForTheNextOne) {
  server.sendRequestChannelBytes(std::string("ng\n", 4));
  // The stray text must be buffered before the call, so that call's dropStrayReplies is what
  // removes it.
  usleep(100 * 1000);  // the stray text arrives before the call
  const CallResult r = link.call(Command::ClearBreakpoint, {}, 5000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(std::get<bool>(r.value));
}

TEST_F(ConnectionTest, AnOversizedReplyIsDroppedAndTheLinkGoesOn) {
  // The reply is 10 bytes over kMaxTextBytes, so it is dropped and reported Oversized; the next
  // call must still get its own reply.
  server.on(320, FakeResponse{{"RAM$" + std::string(kMaxTextBytes + 10, '0') + "\n"}, {}, 0, false, false});
  const CallResult big = link.call(Command::RamListing, {}, 10000);
  EXPECT_EQ(big.wait, Wait::Oversized);
  const CallResult next = link.call(Command::ClearBreakpoint, {}, 5000);
  EXPECT_TRUE(next.ok) << next.error;
}

TEST_F(ConnectionTest, TheEndOfTheSessionAndAClosedLinkAreEvents) {
  ASSERT_TRUE(link.call(Command::Stop, {}, 5000).ok);
  Event last;
  ASSERT_EQ(link.waitForStop(5000, nullptr, last), Wait::Text);
  EXPECT_EQ(last.kind, EventKind::Ended);
  // After Ended, the next event read finds the channel closed and yields kind Closed.
  EXPECT_EQ(link.readEvent(last, 5000), Wait::Closed);
  EXPECT_EQ(last.kind, EventKind::Closed);
  // Calls fail as Closed too once the session has ended.
  EXPECT_EQ(link.call(Command::Run, {}, 1000).wait, Wait::Closed);
}

TEST(Connection, GivesUpOnAPortWhereNothingListens) {
  Connection link;
  std::string error;
  int asked = 0;
  EXPECT_FALSE(link.connect("127.0.0.1", 1, 1, 5000, &error, [&] { return ++asked < 3; }));
  // Trace: three refused attempts; the callback returns true for 1 and 2 and false for 3, so
  // connect gives up without waiting out the 5000 ms.
  EXPECT_EQ(asked, 3) << "retried while told to, then gave up";
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace icdclient
