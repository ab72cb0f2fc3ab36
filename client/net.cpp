// What the socket layer does alike on every platform.
#include "client/net.h"

#include <random>

namespace icdclient::net {

int freeLoopbackPort() {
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

}  // namespace icdclient::net
