/*
 * Stands in for the server's ICD operations as plain functions over module-level state: a script
 * of answers that tests edit through fakeIcd, a call log guarded by a mutex, and an atomic count
 * of halt queries. Each other operation appends its name to the log and returns the script's
 * result or 0, filling any output buffer with zeros; IcdQueryHalted counts and answers but is not
 * logged. resetFakeIcd restores the defaults chosen at compile time and empties both the log and
 * the count.
 */
#include "tests/support/fake_icd.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "server/icdlink/icd_operations.h"
#include "server/icdlink/target_state.h"

// FAKE_ICD_TIMED builds the double that the idle benchmark runs: the target
// never halts, and each status query takes as long as the real exchange does
// at least (a 10 ms pause after the lead byte, plus 16 bytes at 115200 baud).
#ifdef FAKE_ICD_TIMED
constexpr bool DEFAULT_HALTED = false;
// 16 bytes of 10 bits each at 115200 baud: 160000000 / 115200 is 1388 in integer division, so each
// query pauses 11388 microseconds.
constexpr int DEFAULT_QUERY_DELAY_US = 10000 + 16 * 10 * 1000000 / 115200;
#else
constexpr bool DEFAULT_HALTED = true;
constexpr int DEFAULT_QUERY_DELAY_US = 0;
#endif

namespace icdserver::testing {

namespace {

std::mutex logMutex;
std::vector<std::string> callLog;
std::atomic<long> queries{0};

FakeIcdScript defaultScript() {
  FakeIcdScript script;
  script.halted = DEFAULT_HALTED;
  script.queryDelayMicroseconds = DEFAULT_QUERY_DELAY_US;
  return script;
}

// fakeIcd returns a reference to this object, so a test's changes reach the very next call.
FakeIcdScript script = defaultScript();

// Logs the name and passes result through, so each fake can log and return in one expression; the
// default result is 0.
int logged(const char* name, int result = 0) {
  std::lock_guard lock(logMutex);
  callLog.emplace_back(name);
  return result;
}

}  // namespace

FakeIcdScript& fakeIcd() { return script; }

std::vector<std::string> fakeIcdCalls() {
  std::lock_guard lock(logMutex);
  return callLog;
}

long fakeIcdQueries() { return queries; }

void resetFakeIcd() {
  script = defaultScript();
  std::lock_guard lock(logMutex);
  callLog.clear();
  queries = 0;
}

}  // namespace icdserver::testing

namespace icdserver {

using testing::fakeIcd;
using testing::logged;

int IcdFindAndOpen() { return logged("IcdFindAndOpen", fakeIcd().findAndOpenResult); }
int IcdPowerUp() { return logged("IcdPowerUp"); }
int IcdSetVoltage(double) { return logged("IcdSetVoltage"); }

int VddSampling(double& volts) {
  volts = fakeIcd().volts;
  return logged("VddSampling", fakeIcd().vddResult);
}

int IcdQueryHalted() {
  testing::FakeIcdScript& s = fakeIcd();
  // Counted before the pause, so fakeIcdQueries already includes a query that is still sleeping.
  ++testing::queries;
  if (s.queryDelayMicroseconds > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(s.queryDelayMicroseconds));
  }
  bool halted = s.halted;
  // Queued answers are used first, one per call, then the steady halted value: answers {false,
  // true} with halted false give running, halted, then running on every later call. Halted maps to
  // 0 and running to -1.
  if (!s.haltedAnswers.empty()) {
    halted = s.haltedAnswers.front();
    s.haltedAnswers.pop_front();
  }
  return halted ? 0 : -1;
}

int IcdReadBlockEE(int, int count, uint32_t* words) {
  for (int i = 0; i < count; ++i) {
    words[i] = 0;
  }
  return logged("IcdReadBlockEE");
}

int IcdReadData(int, int count, uint32_t* values) {
  for (int i = 0; i < count; ++i) {
    values[i] = 0;
  }
  return logged("IcdReadData");
}

// Returns logged's 0, so every byte read this way is 0.
uint32_t IcdReadDataByte(int) { return static_cast<uint32_t>(logged("IcdReadDataByte")); }
int IcdWriteData(int, int, const uint32_t*) { return logged("IcdWriteData"); }

int IcdReadReg(int, uint32_t& value) {
  value = 0;
  return logged("IcdReadReg");
}

int IcdWriteReg(int, uint8_t) { return logged("IcdWriteReg"); }

int IcdReadCoreRegs(uint32_t* values) {
  for (int i = 0; i < CORE_REGISTER_COUNT; ++i) {
    values[i] = 0;
  }
  return logged("IcdReadCoreRegs");
}

int IcdGetPC() {
  logged("IcdGetPC");
  // The hook runs after the log entry and before pc is read, so it can change the pc that this
  // same call returns.
  if (fakeIcd().onGetPc) {
    fakeIcd().onGetPc();
  }
  return fakeIcd().pc;
}

int IcdStep() { return logged("IcdStep"); }
int IcdRun() { return logged("IcdRun"); }
int IcdRunTo(int) { return logged("IcdRunTo"); }
int IcdHalt() { return logged("IcdHalt"); }
int IcdReset() { return logged("IcdReset"); }
void FlushCoreState() { logged("FlushCoreState"); }
void FlushUpperRam() { logged("FlushUpperRam"); }

}  // namespace icdserver
