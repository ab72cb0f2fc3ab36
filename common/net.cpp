// What the socket layer does alike on every platform.
#include "common/net.h"

#include <random>

namespace m16net {

// "[::1]:7000" gives host "::1" and rest ":7000". Without a bracket the first ':' splits the text,
// so "a:b:7" leaves rest ":b:7", which the digit check refuses.
bool parseEndpoint(std::string_view text, Endpoint& endpoint) {
  std::string_view host;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return false;
    }
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
      return false;
    }
    host = text.substr(0, colon);
    rest = text.substr(colon);
  }
  // rest must be ':' followed by 1 to 5 characters, so the sum below cannot overflow. "99999"
  // passes this check but fails the 65535 limit.
  if (host.empty() || rest.size() < 2 || rest.front() != ':' || rest.size() > 6) {
    return false;
  }
  int port = 0;
  for (const char c : rest.substr(1)) {
    if (c < '0' || c > '9') {
      return false;
    }
    port = port * 10 + (c - '0');
  }
  if (port > 65535) {
    return false;
  }
  endpoint.host.assign(host);
  endpoint.port = port;
  return true;
}

std::string endpointText(const Endpoint& endpoint) {
  // Any ':' in the host is taken as IPv6, so the brackets come back: {"::1", 7000} gives
  // "[::1]:7000".
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

int freeLoopbackPort() {
  // The generator is seeded once per process. Up to 200 random ports from 20000 to 32000 are tried
  // before giving up with 0.
  static std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = pick(random);
    if (loopbackPortIsFree(port)) {
      return port;
    }
  }
  return 0;
}

}  // namespace m16net
