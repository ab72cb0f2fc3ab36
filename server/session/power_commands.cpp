// Power and session commands: start (power, voltage, reset), voltage, stop.
#include "server/session/power_commands.h"

#include <cstdio>
#include <cstdlib>

#include "server/icdlink/icd_operations.h"
#include "server/idelink/ide_link.h"
#include "server/session/protocol.h"
#include "server/session/reporting.h"
#include "server/session/session_state.h"

namespace icdserver {

namespace {

[[noreturn]] void parseFailed() { fatalError("Debug Command Parse Failed!\n"); }

/// The field as a number: strtod must take at least one character and stop
/// exactly at the field's end ('3.3' and '5' are numbers, '3.3V' and '' not).
bool numericField(const std::string& field, double& value) {
  const char* start = field.c_str();
  char* end = nullptr;
  value = std::strtod(start, &end);
  return end != start && *end == '\0';
}

/// A voltage the ICD can be given: from 0 V up to 25.5 V (it takes tenths of
/// a volt, truncated, in one byte). Negative voltages, -0.09 V included, and
/// what is no number (nan, inf) are not.
bool voltageInRange(double volts) { return volts >= 0.0 && volts * 10.0 < 256.0; }

}  // namespace

int startTarget(const std::string& arguments) {
  const int count = tokenizeArguments(arguments);
  if (count == 0 || count > 2) {
    parseFailed();
  }
  double volts = 0.0;
  if (!numericField(tokenField(0), volts)) {
    parseFailed();
  }
  if (count == 2) {
    double unused = 0.0;
    if (!numericField(tokenField(1), unused)) {
      parseFailed();
    }
    fullRefreshPending = 1;
  }
  // Checked before the ICD hears anything: a refused voltage must not leave
  // the target powered up.
  if (!voltageInRange(volts)) {
    fatalError("Start Debug,But Set Power Voltage Failed!\n");
  }
  // 0 V leaves the supply as it is.
  if (volts != 0.0) {
    if (IcdPowerUp() != 0) {
      fatalError("Start Debug,But Power Up Failed!\n");
    }
    if (IcdSetVoltage(volts) != 0) {
      fatalError("Start Debug,But Set Power Voltage Failed!\n");
    }
  }
  if (IcdReset() != 0) {
    fatalError("Start Debug,But Reset Failed!\n");
  }
  sendText(REQUEST_CHANNEL, "ok\n");
  return 0;
}

int setVoltage(const std::string& arguments) {
  if (tokenizeArguments(arguments) != 1) {
    parseFailed();
  }
  double volts = 0.0;
  if (!numericField(tokenField(0), volts)) {
    parseFailed();
  }
  if (!voltageInRange(volts) || IcdSetVoltage(volts) != 0) {
    fatalError("Power Voltage adjust Failed!\n");
  }
  sendText(REQUEST_CHANNEL, "ok\n");
  return 0;
}

int stopSession(const std::string&) {
  sendText(REQUEST_CHANNEL, "ok\n");
  sendText(EVENT_CHANNEL, "stoped$client\n");
  consoleMessage(stdout, "Debug terminated.\n");
  // The target is left as it is: running or not, powered as it was.
  requestStop();
  return 0;
}

}  // namespace icdserver
