// The IDE link over real loopback sockets, with this test as the IDE.
#include "server/idelink/ide_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "server/idelink/socket_layer.h"
#include "tests/support/environment.h"
#include "tests/support/ide_client.h"
#include "tests/support/wait_until.h"

namespace icdserver {
namespace {

using testing::freeLoopbackPort;
using testing::IdeClient;
using testing::IdeConnector;
using testing::setEnvironment;
using testing::waitUntil;

class IdeLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnvironment(BIND_ADDRESS_VARIABLE, nullptr);
    requestPort = freeLoopbackPort();
    eventPort = freeLoopbackPort();
  }
  void TearDown() override {
    request.close();
    event.close();
    resetIdeLink();
    setEnvironment(BIND_ADDRESS_VARIABLE, nullptr);
  }

  /// Opens the link with both connections made; the IDE sends nothing yet.
  void link(bool eventFirst = false) {
    IdeConnector connector(request, event, requestPort, eventPort, eventFirst);
    ASSERT_EQ(openIdeLink(requestPort, eventPort, 5000), 0);
    connector.join();
    ASSERT_TRUE(request.connected());
    ASSERT_TRUE(event.connected());
  }

  /// Sends bytes on the request connection and waits until the server has queued them.
  void sendAndQueue(std::string_view bytes) {
    const long before = chunksReceived(REQUEST_CHANNEL);
    ASSERT_TRUE(request.send(bytes));
    ASSERT_TRUE(waitUntil([before] { return chunksReceived(REQUEST_CHANNEL) > before; }));
  }

  int requestPort = 0;
  int eventPort = 0;
  IdeClient request;
  IdeClient event;
};

class ConnectionOrder : public IdeLinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConnectionOrder, AcceptsBothConnectionsAndQueuesRequests) {
  link(GetParam());
  sendAndQueue("ram\n");
  std::string chunk;
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, chunk), 4);
  EXPECT_EQ(chunk, "ram\n");
  EXPECT_EQ(sendText(EVENT_CHANNEL, "debuggerStarted\n"), 17);
  EXPECT_EQ(event.readText(), "debuggerStarted\n");
}

INSTANTIATE_TEST_SUITE_P(RequestFirstOrEventFirst, ConnectionOrder, ::testing::Values(false, true));

TEST_F(IdeLinkTest, FailsWhenTheSecondConnectionDoesNotComeInTime) {
  IdeConnector connector(request, event, requestPort, eventPort, false, /*connectEvent=*/false);
  EXPECT_EQ(openIdeLink(requestPort, eventPort, 200), -1);
  connector.join();
}

TEST_F(IdeLinkTest, ListensOnTheLoopbackAddressOnly) {
  bool strangerConnected = true;
  std::thread ide([&] {
    request.connectTo(requestPort);  // both ports listen from here on
    IdeClient stranger;
    // 127.0.0.2 reaches this machine too, but is not the address listened on.
    strangerConnected = stranger.tryConnect(eventPort, "127.0.0.2");
    event.connectTo(eventPort);
  });
  EXPECT_EQ(openIdeLink(requestPort, eventPort, 5000), 0);
  ide.join();
  EXPECT_FALSE(strangerConnected);
}

TEST_F(IdeLinkTest, ListensOnTheAddressOfTheEnvironment) {
  setEnvironment(BIND_ADDRESS_VARIABLE, "127.0.0.2");
  std::thread connector([&] {
    request.connectTo(requestPort, 5000, "127.0.0.2");
    event.connectTo(eventPort, 5000, "127.0.0.2");
  });
  EXPECT_EQ(openIdeLink(requestPort, eventPort, 5000), 0);
  connector.join();
}

TEST_F(IdeLinkTest, RefusesABindAddressThatIsNotIpv4) {
  setEnvironment(BIND_ADDRESS_VARIABLE, "localhost:80");
  EXPECT_EQ(openIdeLink(requestPort, eventPort, 100), -1);
}

TEST_F(IdeLinkTest, OneReceiveIsOneChunkUpToItsFirstZeroByte) {
  link();
  sendAndQueue(std::string_view("halt\0garbage", 12));
  std::string chunk;
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, chunk), 4);
  EXPECT_EQ(chunk, "halt");

  sendAndQueue("run\nhalt\n");
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, chunk), 9);
  EXPECT_EQ(chunk, "run\nhalt\n");

  // Two sends that arrive apart are two chunks, not joined.
  sendAndQueue("first\n");
  ASSERT_TRUE(request.send("second\n"));
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, chunk), 6);
  EXPECT_EQ(chunk, "first\n");
  EXPECT_TRUE(waitUntil([&] { return readChunk(REQUEST_CHANNEL, chunk) > 0; }));
  EXPECT_EQ(chunk, "second\n");
}

TEST_F(IdeLinkTest, ReadsAndPeeksAnEmptyQueueOrAnUnknownChannel) {
  link();
  std::string text = "stale";
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, text), 0);
  EXPECT_EQ(text, "");
  sendAndQueue("x\n");
  EXPECT_EQ(readChunk(2, text), 0);
  EXPECT_EQ(peekChunk(-1, text), 0);
  EXPECT_EQ(sendText(2, "ok\n"), -1);
  EXPECT_EQ(peekChunk(REQUEST_CHANNEL, text), 2);
  EXPECT_EQ(peekChunk(REQUEST_CHANNEL, text), 2);
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, text), 2);
  EXPECT_EQ(text, "x\n");
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, text), 0);
}

TEST_F(IdeLinkTest, SendsTheTextAndItsTerminatingZero) {
  link();
  EXPECT_EQ(sendText(REQUEST_CHANNEL, "ng\n"), 4);
  EXPECT_EQ(request.readRaw(200), std::string("ng\n\0", 4));
}

TEST_F(IdeLinkTest, SendsALargeReplyWhole) {
  // A small receive window makes the server's connection fill up, so the
  // reply only gets through if sendText waits for room and goes on.
  std::thread connector([&] {
    request.connectTo(requestPort, 5000, "127.0.0.1", 4096);
    event.connectTo(eventPort);
  });
  ASSERT_EQ(openIdeLink(requestPort, eventPort, 5000), 0);
  connector.join();
  std::string reply = "RAM$";
  while (reply.size() < 100 * 1024) {
    reply += "0x1ff|0xff$";
  }
  reply += "\n";
  int sent = 0;
  std::thread sender([&] { sent = sendText(REQUEST_CHANNEL, reply.c_str()); });
  const std::optional<std::string> received = request.readText(10000);
  sender.join();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, reply);
  EXPECT_EQ(sent, static_cast<int>(reply.size() + 1));
}

TEST_F(IdeLinkTest, GivesUpOnAnIdeThatStopsReading) {
  std::thread connector([&] {
    request.connectTo(requestPort, 5000, "127.0.0.1", 4096);
    event.connectTo(eventPort);
  });
  ASSERT_EQ(openIdeLink(requestPort, eventPort, 5000), 0);
  connector.join();
  sendStallLimitMs = 200;
  const std::string reply(8 * 1024 * 1024, 'x');  // far more than the socket buffers hold
  EXPECT_EQ(sendText(REQUEST_CHANNEL, reply.c_str()), -1);
  sendStallLimitMs = SEND_STALL_LIMIT_MS;
}

TEST_F(IdeLinkTest, ARequestConnectionClosedFreezesTheQueues) {
  link();
  sendAndQueue("halt\n");
  request.close();
  ASSERT_TRUE(waitUntil([] { return linkClosed != 0; }));
  EXPECT_EQ(linkClosed, 1);
  EXPECT_NE(stopRequested, 0);
  std::string text;
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, text), -1);
  EXPECT_EQ(peekChunk(REQUEST_CHANNEL, text), -1);
  EXPECT_EQ(text, "");
  EXPECT_EQ(waitChunk(REQUEST_CHANNEL, text), -1);
  EXPECT_EQ(sendText(EVENT_CHANNEL, "stoped$unexpected\n"), -1);
}

TEST_F(IdeLinkTest, AnEventConnectionClosedEndsSendsOnBothChannels) {
  link();
  event.close();
  ASSERT_TRUE(waitUntil([] { return linkClosed != 0; }));
  EXPECT_EQ(linkClosed, 2);
  EXPECT_NE(stopRequested, 0);
  EXPECT_EQ(sendText(REQUEST_CHANNEL, "ok\n"), -1);
}

TEST_F(IdeLinkTest, DataOnTheEventChannelIsReadAndDropped) {
  link();
  const std::string flood(16u << 20, 'e');
  // The server goes on reading the event channel, so all of it is taken ...
  EXPECT_EQ(event.sendWhileTaken(flood, 10000, 120000), flood.size());
  ASSERT_TRUE(waitUntil([] { return chunksReceived(EVENT_CHANNEL) > 0; }));
  // ... and none of it is kept.
  EXPECT_EQ(queuedBytes(EVENT_CHANNEL), 0u);
  std::string text;
  EXPECT_EQ(readChunk(EVENT_CHANNEL, text), 0);
  // Its end is still noticed, behind all that data.
  event.close();
  ASSERT_TRUE(waitUntil([] { return linkClosed != 0; }, 20000));
  EXPECT_EQ(linkClosed, 2);
}

/// Lines that number themselves and hold no zero byte, so that a lost,
/// repeated or reordered piece shows.
std::string numberedLines(size_t size) {
  std::string text;
  text.reserve(size + 16);
  char line[16];
  for (unsigned i = 0; text.size() < size; ++i) {
    std::snprintf(line, sizeof line, "%09u\n", i);
    text += line;
  }
  return text;
}

TEST_F(IdeLinkTest, AFloodOfRequestsIsHeldBackUntilTheQueueDrainsAndNothingIsLost) {
  link();
  const std::string flood = numberedLines(16u << 20);
  // While nothing reads the queue, the server stops taking bytes once it is full.
  const size_t first = request.sendWhileTaken(flood, 1000, 120000);
  EXPECT_LT(first, flood.size());
  EXPECT_LE(queuedBytes(REQUEST_CHANNEL), REQUEST_QUEUE_LIMIT);

  // A slow reader: the rest goes through as the queue drains.
  size_t rest = 0;
  std::thread ide([&] { rest = request.sendWhileTaken(std::string_view(flood).substr(first), 20000, 120000); });
  std::string received;
  std::string chunk;
  size_t mostQueued = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (received.size() < flood.size() && std::chrono::steady_clock::now() < deadline) {
    mostQueued = std::max(mostQueued, queuedBytes(REQUEST_CHANNEL));
    if (readChunk(REQUEST_CHANNEL, chunk) > 0) {
      received += chunk;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ide.join();
  EXPECT_EQ(first + rest, flood.size());
  EXPECT_LE(mostQueued, REQUEST_QUEUE_LIMIT);
  ASSERT_EQ(received.size(), flood.size());
  EXPECT_TRUE(received == flood) << "the requests arrived changed";
}

struct Departure {
  const char* name;
  bool closeRequest;  ///< else the event connection closes
  int linkClosed;
};

class LeavingWhileHeldBack : public IdeLinkTest, public ::testing::WithParamInterface<Departure> {};

TEST_P(LeavingWhileHeldBack, EndsTheLinkAtOnce) {
  link();
  const std::string flood(16u << 20, 'R');
  ASSERT_LT(request.sendWhileTaken(flood, 1000, 120000), flood.size());
  // The server replied, and the IDE left without reading that.
  ASSERT_EQ(sendText(REQUEST_CHANNEL, "ok\n"), 4);
  (GetParam().closeRequest ? request : event).close();
  ASSERT_TRUE(waitUntil([] { return linkClosed != 0; }, 20000));
  EXPECT_EQ(linkClosed, GetParam().linkClosed);
  std::string text;
  EXPECT_EQ(readChunk(REQUEST_CHANNEL, text), -1);
}

INSTANTIATE_TEST_SUITE_P(
    RequestOrEventConnection, LeavingWhileHeldBack,
    ::testing::Values(Departure{"RequestConnection", true, 1}, Departure{"EventConnection", false, 2}),
    [](const ::testing::TestParamInfo<Departure>& info) { return std::string(info.param.name); });

TEST_F(IdeLinkTest, WaitChunkWakesForDataAndForAStop) {
  link();
  std::thread ide([&] { request.send("start$5\n"); });
  std::string text;
  EXPECT_EQ(waitChunk(REQUEST_CHANNEL, text), 8);
  EXPECT_EQ(text, "start$5\n");
  ide.join();
  std::thread stopper([] { requestStop(); });
  EXPECT_EQ(waitChunk(REQUEST_CHANNEL, text), -1);
  stopper.join();
}

TEST_F(IdeLinkTest, AStopShutsBothConnectionsDown) {
  link();
  requestStop();
  EXPECT_TRUE(request.waitClosed());
  EXPECT_TRUE(event.waitClosed());
  finishIdeLink();
  EXPECT_EQ(linkClosed, 0);
}

TEST(SocketLayer, SendingToAClosedPeerFailsWithoutASignal) {
  ASSERT_TRUE(net::startup());
  uint32_t loopback = 0;
  ASSERT_TRUE(net::parseIpv4("127.0.0.1", &loopback));
  const int port = freeLoopbackPort();
  const net::SocketHandle listener = net::openListener(loopback, port);
  ASSERT_NE(listener, net::INVALID_HANDLE);
  IdeClient peer;
  ASSERT_TRUE(peer.connectTo(port));
  bool readable = false;
  ASSERT_EQ(net::waitReadable(&listener, &readable, 1, 5000), 1);
  const net::SocketHandle connection = net::acceptConnection(listener);
  ASSERT_NE(connection, net::INVALID_HANDLE);
  peer.close();
  // The first send may still be taken; a later one meets the reset. Without
  // protection against SIGPIPE this would end the test program.
  long result = 0;
  for (int i = 0; i < 100 && result != net::IO_FAILED; ++i) {
    result = net::sendSome(connection, "ok\n", 4);
    if (result != net::IO_FAILED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(result, net::IO_FAILED);
  net::closeHandle(connection);
  net::closeHandle(listener);
}

}  // namespace
}  // namespace icdserver
