// A fixture with the ICD's port open on a scripted ICD (the state the scan
// leaves it in), the link's time-outs shortened, its pauses recorded instead
// of slept, fatal errors turned into exceptions, and the settings and session
// state at their start values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/icdlink/icd_discovery.h"
#include "server/icdlink/link_timing.h"
#include "server/session/session_state.h"
#include "server/startup/server_settings.h"
#include "tests/support/scripted_icd.h"
#include "tests/support/server_exit_trap.h"

namespace icdserver::testing {

/// Pauses the link asked for since the fixture began, in ms, in order.
inline std::vector<int>& recordedPauses() {
  static std::vector<int> pauses;
  return pauses;
}

class ScriptedLink : public ::testing::Test {
 protected:
  explicit ScriptedLink(ScriptedIcd::Line line = ScriptedIcd::Line::PseudoTerminal) : icd(line) {}

  /// Long enough for a busy machine to answer; a test that waits for a
  /// time-out on purpose shortens it (timeouts()).
  static constexpr uint32_t WORKING_TIMEOUT_MS = 1000;
  static constexpr uint32_t PROBE_TIMEOUT_MS = 500;

  void SetUp() override {
    saved_ = linkTiming;
    linkTiming.probeTimeoutMs = PROBE_TIMEOUT_MS;
    linkTiming.workingTimeoutMs = WORKING_TIMEOUT_MS;
    linkTiming.pause = [](int ms) { recordedPauses().push_back(ms); };
    recordedPauses().clear();
    settings = ServerSettings{};
    resetSessionState();
    ASSERT_TRUE(icd.ok()) << icd.error();
  }

  void TearDown() override {
    icd.stop();
    icdPort.Close();
    linkTiming = saved_;
    settings = ServerSettings{};
    resetSessionState();
  }

  /// Opens the ICD's port on the scripted ICD and starts its script.
  void connect() {
    icdPort.Open(icd.path(), 115200, Parity::None, 8, StopBits::One, FlowControl::None);
    timeouts(linkTiming.workingTimeoutMs);
    icd.start();
  }

  /// Read and write time-outs of the open port.
  static void timeouts(uint32_t ms) { icdPort.ApplyTimeouts(0, 0, ms, 0, ms); }

  /// The script ran to its end with every step matched.
  void expectScriptDone() {
    EXPECT_TRUE(icd.finished()) << icd.failure() << "\nreceived: " << hexOf(icd.received());
  }

  /// Runs call with standard output and error captured into console and
  /// errors: the exit status of a fatal error, or 0 when call returned.
  template <typename Call>
  int capture(Call call) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = 0;
    try {
      call();
    } catch (const ProcessExit& exit) {
      status = exit.status;
    }
    console = ::testing::internal::GetCapturedStdout();
    errors = ::testing::internal::GetCapturedStderr();
    return status;
  }

  ScriptedIcd icd;
  ScopedExitTrap exitTrap;
  std::string console;
  std::string errors;

 private:
  LinkTiming saved_;
};

}  // namespace icdserver::testing
