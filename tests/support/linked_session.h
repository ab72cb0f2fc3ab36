// A fixture with the IDE link up over loopback (this test plays the IDE), the
// ICD test double reset and the session state at its start values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "server/idelink/ide_link.h"
#include "server/session/session_state.h"
#include "tests/support/environment.h"
#include "tests/support/fake_icd.h"
#include "tests/support/ide_client.h"
#include "tests/support/open_link.h"
#include "tests/support/server_exit_trap.h"
#include "tests/support/wait_until.h"

namespace icdserver::testing {

class LinkedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnvironment(BIND_ADDRESS_VARIABLE, nullptr);
    resetFakeIcd();
    resetSessionState();
    requestPort = freeLoopbackPort();
    eventPort = freeLoopbackPort();
  }

  void TearDown() override {
    request.close();
    event.close();
    resetIdeLink();
    resetFakeIcd();
    resetSessionState();
  }

  void link() { ASSERT_TRUE(openLinkAsIde(request, event, requestPort, eventPort)); }

  /// Sends a chunk as the IDE and waits until the server has queued it.
  void queue(std::string_view chunk) {
    const long before = chunksReceived(REQUEST_CHANNEL);
    ASSERT_TRUE(request.send(chunk));
    ASSERT_TRUE(waitUntil([before] { return chunksReceived(REQUEST_CHANNEL) > before; }));
  }

  /// Nothing more arrives on the client within a short while.
  static bool silent(IdeClient& client) { return client.readRaw(100).empty(); }

  int requestPort = 0;
  int eventPort = 0;
  IdeClient request;
  IdeClient event;
  ScopedExitTrap exitTrap;
};

}  // namespace icdserver::testing
