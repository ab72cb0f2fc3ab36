// Brings the server's IDE link up over loopback with the test as the IDE.
#pragma once

#include "server/idelink/ide_link.h"
#include "tests/support/environment.h"
#include "tests/support/ide_client.h"

namespace icdserver::testing {

/// Opens the link on the two ports while request and event connect to them;
/// true when the link is up and both clients are connected.
inline bool openLinkAsIde(IdeClient& request, IdeClient& event, int requestPort, int eventPort) {
  setEnvironment(BIND_ADDRESS_VARIABLE, nullptr);
  IdeConnector connector(request, event, requestPort, eventPort);
  const bool opened = openIdeLink(requestPort, eventPort, 5000) == 0;
  connector.join();
  return opened && request.connected() && event.connected();
}

/// The same on two free loopback ports.
inline bool openLinkAsIde(IdeClient& request, IdeClient& event) {
  return openLinkAsIde(request, event, freeLoopbackPort(), freeLoopbackPort());
}

}  // namespace icdserver::testing
