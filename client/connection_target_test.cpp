/*
 * Tests ConnectionTarget against a FakeServer over a real Connection, checking which command lines
 * reach the server and how replies become bytes, registers or exceptions.
 */
#include "client/connection_target.h"

#include <gtest/gtest.h>

#include "client/testing/fake_server.h"

namespace icdclient {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

// Adapts the Connection to CommandLink with a fixed 5000 ms reply timeout.
class Link : public CommandLink {
 public:
  explicit Link(Connection& connection) : connection_(connection) {}
  CallResult call(Command command, const std::vector<std::string>& fields) override {
    return connection_.call(command, fields, 5000);
  }

 private:
  Connection& connection_;
};

class ConnectionTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    std::string error;
    ASSERT_TRUE(connection.connect("127.0.0.1", server.requestPort(), server.eventPort(), 5000, &error)) << error;
    Event started;
    // The server's opening event is consumed, and its arrival shows both channels are up.
    ASSERT_EQ(connection.readEvent(started, 5000), Wait::Text);
  }

  FakeServer server;
  Connection connection;
  Link link{connection};
  ConnectionTarget target{link};
};

TEST_F(ConnectionTargetTest, AValueIsOneRangeReadAndItsBytesAreWrittenLowAddressFirst) {
  server.on(435, FakeResponse{{"RAM$0x20|0x34$0x21|0x12c$0x22|0x0$0x23|0x80$\n"}, {}, 0, false, false});
  EXPECT_EQ(target.readMemory(0x20, 4), (std::vector<uint8_t>{0x34, 0x2c, 0x00, 0x80}))
      << "a cell the server shows wider than a byte gives its low byte";

  std::vector<std::pair<uint32_t, size_t>> written;
  target.onWrite([&](uint32_t address, size_t count) { written.emplace_back(address, count); });
  target.writeMemory(0x30, {0x01, 0xff});
  // 32 and 4 are 0x20 and four bytes; 48 and 49 are 0x30 and 0x31, one setram each, low address
  // first.
  EXPECT_EQ(server.received(), (std::vector<std::string>{"rams$32$4", "setram$48$1", "setram$49$255"}));
  // Two bytes written make one callback for the whole range, not one per byte.
  EXPECT_EQ(written, (std::vector<std::pair<uint32_t, size_t>>{{0x30, 2}}));
}

TEST_F(ConnectionTargetTest, ARangeTheServerListsOtherwiseIsAnErrorNotAValue) {
  // For two bytes at 0x20 the replies are short, have a gap, list nothing, or are no listing at
  // all.
  for (const char* reply : {"RAM$0x20|0x5$\n", "RAM$0x20|0x5$0x22|0x6$\n", "RAM$\n", "ng\n"}) {
    server.on(435, FakeResponse{{reply}, {}, 0, false, false});
    EXPECT_THROW(target.readMemory(0x20, 2), std::runtime_error) << reply;
  }
  EXPECT_THROW(target.readMemory(0xFFFF, 2), EvalError) << "past the data space, nothing is sent";
  // Four sends, one per reply above; the range check stopped the fifth read before sending.
  EXPECT_EQ(server.received().size(), 4u);
}

TEST_F(ConnectionTargetTest, RegistersComeFromTheListingAndOnlyR0ToR7AreWritten) {
  EXPECT_EQ(target.readRegister(kR7), 0xffu);
  EXPECT_EQ(target.readRegister(kPc), 0x1a4u);
  EXPECT_EQ(target.readRegister(kPsw), 0x03u);
  // 0x112 is cut to its low byte 0x12 and sent as 18.
  target.writeRegister(3, 0x112);
  EXPECT_THROW(target.writeRegister(kPc, 0), EvalError);
  server.on(765, FakeResponse{{"ng\n"}, {}, 0, false, false});
  EXPECT_THROW(target.writeRegister(1, 5), std::runtime_error) << "the ICD's refusal is no success";
  // Every register read fetches a new listing, and the rejected kPc write sends nothing.
  EXPECT_EQ(server.received(),
            (std::vector<std::string>{"registery", "registery", "registery", "setregs$3$18", "setregs$1$5"}));
}

}  // namespace
}  // namespace icdclient
