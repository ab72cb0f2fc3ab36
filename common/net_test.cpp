/*
 * Checks the m16net socket layer: how endpoint text is parsed and printed, a loopback TCP round
 * trip, a refused connection, and the Waker wake-up handle polled with waitReadable.
 */
#include "common/net.h"

#include <gtest/gtest.h>

#include <string>

namespace m16net {
namespace {

// Each accepted text must print back unchanged through endpointText, so the table also fixes the
// printed form: IPv6 hosts go in brackets, ports run from 0 to 65535 with no sign or leading
// zeros, and the host is not empty.
TEST(Endpoint, ReadsHostAndPortAsSettingsWriteThem) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:7000", true, "127.0.0.1", 7000},
      {"labhost:1", true, "labhost", 1},
      {"[::1]:65535", true, "::1", 65535},
      {"[fe80::1%eth0]:0", true, "fe80::1%eth0", 0},
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {"host", false, "", 0},
      {":7000", false, "", 0},
      {"[]:7000", false, "", 0},
      {"[::1:7000", false, "", 0},
      {"[::1]7000", false, "", 0},
      {"::1:7000", false, "", 0},
      {"host:70a0", false, "", 0},
      {"host:+700", false, "", 0},
      {"host:0000007000", false, "", 0},
  };
  for (const Case& c : cases) {
    Endpoint endpoint;
    EXPECT_EQ(parseEndpoint(c.text, endpoint), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(endpoint.host, c.host) << c.text;
      EXPECT_EQ(endpoint.port, c.port) << c.text;
      EXPECT_EQ(endpointText(endpoint), c.text);
    }
  }
}

// Port 0 lets the system pick a free port, which local() reads back. The test polls before accept
// because accept does not wait: the second call finds nothing and returns a stream that is not
// open. With no data, a zero-timeout receive gives kTimedOut, not 0, because 0 means the peer
// closed.
TEST(Tcp, AListenerOnAFreePortTakesOneConnectionAndCarriesBytesBothWays) {
  TcpListener listener;
  std::string error;
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, &error)) << error;
  const Endpoint local = listener.local();
  EXPECT_EQ(local.host, "127.0.0.1");
  ASSERT_GT(local.port, 0);

  TcpStream client;
  ASSERT_TRUE(client.connect("127.0.0.1", local.port, 5000, &error)) << error;
  bool ready = false;
  const Handle handle = listener.handle();
  ASSERT_EQ(waitReadable(&handle, &ready, 1, 5000), 1);
  TcpStream server = listener.accept();
  ASSERT_TRUE(server.isOpen());
  EXPECT_FALSE(listener.accept().isOpen()) << "only one connection waited";

  char buffer[16] = {};
  EXPECT_EQ(server.receive(buffer, sizeof buffer, 0), kTimedOut);
  ASSERT_TRUE(client.sendAll(std::string("\x68\x00\xff", 3), 5000));
  ASSERT_EQ(server.receive(buffer, sizeof buffer, 5000), 3);
  EXPECT_EQ(std::string(buffer, 3), std::string("\x68\x00\xff", 3));
  client.close();
  EXPECT_EQ(server.receive(buffer, sizeof buffer, 5000), 0) << "the peer's close reads as 0";
}

// Closing the listener leaves a port where nobody listens, so the attempt must fail as refused,
// with a non-zero code and a message that names the endpoint.
TEST(Tcp, APortWhereNothingListensIsRefused) {
  TcpListener listener;
  std::string error;
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, &error)) << error;
  const int port = listener.local().port;
  listener.close();
  TcpStream client;
  bool refused = false;
  int code = 0;
  EXPECT_FALSE(client.connect("127.0.0.1", port, 5000, &error, &refused, &code));
  EXPECT_TRUE(refused) << error;
  EXPECT_NE(code, 0);
  EXPECT_NE(error.find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
}

// The kInvalid entry is skipped and its flag forced false. Two signals before a drain still count
// as one readable handle, and draining empties it, so a zero-timeout wait returns 0 again.
TEST(Waker, WakesAWaitUntilDrained) {
  Waker waker;
  ASSERT_TRUE(waker.open());
  const Handle handles[2] = {kInvalid, waker.handle()};
  bool ready[2] = {true, true};
  EXPECT_EQ(waitReadable(handles, ready, 2, 0), 0);
  waker.signal();
  waker.signal();
  EXPECT_EQ(waitReadable(handles, ready, 2, 5000), 1);
  EXPECT_FALSE(ready[0]);
  EXPECT_TRUE(ready[1]);
  waker.drain();
  EXPECT_EQ(waitReadable(handles, ready, 2, 0), 0);
}

}  // namespace
}  // namespace m16net
