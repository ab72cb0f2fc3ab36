// The ICD's command set: each operation is one or a few frame exchanges. The
// first answer to a request carries the complement of its code and starts
// with the status byte 'U' on success; the block reads get a second answer,
// a data frame, whose first byte is 'U' again.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "server/icdlink/frames.h"
#include "server/icdlink/icd_operations.h"
#include "server/icdlink/link_timing.h"
#include "server/session/reporting.h"
#include "server/session/session_state.h"
#include "server/startup/server_settings.h"

namespace icdserver {

namespace {

constexpr uint8_t STATUS_OK = 'U';

enum RequestCode : uint8_t {
  REQ_WRITE_HEADER = 0x33,
  REQ_READ_DATA = 0x35,
  REQ_READ_EEPROM = 0x36,
  REQ_POWER_UP = 0x39,  // also the data chunk of a write
  REQ_VOLTAGE = 0x3A,   // with 0x80: the measurement
  REQ_STEP = 0x63,
  REQ_RUN = 0x65,
  REQ_HALT = 0x66,
  REQ_RESET = 0x69,
  REQ_QUERY_HALTED = 0x6C,
  REQ_WRITE_REGISTER = 0xAC,
};

constexpr uint8_t DATA_FRAME_EEPROM = 0x3C;
constexpr uint8_t DATA_FRAME_DATA = 0x3A;
constexpr uint8_t MEASURE_VOLTAGE = 0x80;
constexpr int EEPROM_CHUNK = 64;
constexpr int DATA_CHUNK = 128;
constexpr int WRITE_CHUNK = 64;

constexpr uint8_t answerCodeOf(uint8_t request) { return static_cast<uint8_t>(0xFF - request); }

struct Answer {
  int code = -1;
  int length = 0;
  uint8_t data[FRAME_BUFFER_SIZE] = {};

  /// The code, the length and the status byte are as expected.
  bool is(int expectedCode, int expectedLength) const {
    return code == expectedCode && length == expectedLength && data[0] == STATUS_OK;
  }
};

Answer receiveAnswer() {
  Answer answer;
  answer.code = IcdReceiveFrame(answer.data, answer.length);
  return answer;
}

void sendRequest(uint8_t code, const uint8_t* data, int length) { IcdSendFrame(code, length, data); }

void sendRequest(uint8_t code, std::initializer_list<uint8_t> data = {}) {
  sendRequest(code, data.begin(), static_cast<int>(data.size()));
}

/// A request and its first answer.
Answer exchange(uint8_t code, std::initializer_list<uint8_t> data = {}) {
  sendRequest(code, data);
  return receiveAnswer();
}

uint8_t lowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t highByte(uint32_t value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }

/// Reads count values in chunks of at most chunkSize: each chunk is a request
/// (address, n), a first answer, and a data frame of 'U' and n values of
/// valueBytes bytes each, low byte first.
int readBlocks(uint8_t request, uint8_t dataCode, int chunkSize, int valueBytes, int firstAddress, int count,
               uint32_t* values) {
  IcdCheckLink();
  // The wire carries 16 bits of address: counted without a sign, the address
  // of the next chunk wraps as it does there, whatever the caller gave.
  auto address = static_cast<uint32_t>(firstAddress);
  int done = 0;
  while (count - done > 0) {
    const int n = count - done > chunkSize ? chunkSize : count - done;
    sendRequest(request, {lowByte(address), highByte(address), static_cast<uint8_t>(n)});
    if (!receiveAnswer().is(answerCodeOf(request), 1)) {
      return -1;
    }
    const Answer data = receiveAnswer();
    if (!data.is(dataCode, n * valueBytes + 1)) {
      return -1;
    }
    for (int k = 0; k < n; ++k) {
      uint32_t value = 0;
      for (int b = valueBytes - 1; b >= 0; --b) {
        value = (value << 8) | data.data[1 + k * valueBytes + b];
      }
      values[done + k] = value;
    }
    address += n;
    done += n;
  }
  return 0;
}

/// Writes the two bytes of a program address into the monitor's break cell,
/// high byte (masked to the program counter's width) first.
int writeBreakCell(int address) {
  const uint32_t cell[2] = {static_cast<uint32_t>((address >> 8) & settings.pcHighMask),
                            static_cast<uint32_t>(address & 0xFF)};
  return IcdWriteData(settings.breakCell, 2, cell);
}

}  // namespace

int IcdPowerUp() {
  IcdCheckLink();
  if (!exchange(REQ_POWER_UP, {0xFF}).is(answerCodeOf(REQ_POWER_UP), 1)) {
    return -1;
  }
  linkPause(POWER_PAUSE_MS);
  return 0;
}

int IcdSetVoltage(double volts) {
  IcdCheckLink();
  // The ICD takes tenths of a volt in one byte. A voltage that byte cannot
  // hold (negative, above 25.5 V, not a number) would reach the target as a
  // different one: -5 V as 20.6 V. It is refused instead, and so is every
  // voltage below 0 (-0.09 V would truncate to 0).
  const double tenths = std::trunc(volts * 10.0);
  if (!(volts >= 0.0 && tenths <= 255.0)) {
    return -1;
  }
  if (!exchange(REQ_VOLTAGE, {static_cast<uint8_t>(tenths)}).is(answerCodeOf(REQ_VOLTAGE), 1)) {
    return -1;
  }
  linkPause(POWER_PAUSE_MS);
  return 0;
}

int VddSampling(double& volts) {
  IcdCheckLink();
  const Answer answer = exchange(REQ_VOLTAGE, {MEASURE_VOLTAGE});
  if (!answer.is(answerCodeOf(REQ_VOLTAGE), 2)) {
    return -1;
  }
  volts = answer.data[1] * 0.1;
  return 0;
}

int IcdQueryHalted() {
  IcdCheckLink();
  return exchange(REQ_QUERY_HALTED).is(answerCodeOf(REQ_QUERY_HALTED), 1) ? 0 : -1;
}

int IcdReadBlockEE(int address, int count, uint32_t* words) {
  return readBlocks(REQ_READ_EEPROM, DATA_FRAME_EEPROM, EEPROM_CHUNK, 2, address, count, words);
}

int IcdReadData(int address, int count, uint32_t* values) {
  return readBlocks(REQ_READ_DATA, DATA_FRAME_DATA, DATA_CHUNK, 1, address, count, values);
}

uint32_t IcdReadDataByte(int address) {
  uint32_t value = 0;  // also what a failed read gives
  if (IcdReadData(address, 1, &value) != 0) {
    return 0;
  }
  return value;
}

int IcdWriteData(int address, int count, const uint32_t* values) {
  IcdCheckLink();
  // The header carries the count in one byte.
  if (count < 0 || count > FRAME_MAX_DATA) {
    return -1;
  }
  if (!exchange(REQ_WRITE_HEADER, {lowByte(address), highByte(address), static_cast<uint8_t>(count)})
           .is(answerCodeOf(REQ_WRITE_HEADER), 1)) {
    return -1;
  }
  uint8_t bytes[FRAME_MAX_DATA];
  for (int i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(values[i] & 0xFF);
  }
  for (int done = 0; done < count;) {
    const int n = count - done > WRITE_CHUNK ? WRITE_CHUNK : count - done;
    sendRequest(REQ_POWER_UP, bytes + done, n);
    if (!receiveAnswer().is(answerCodeOf(REQ_POWER_UP), 1)) {
      return -1;
    }
    done += n;
  }
  // The ICD's own answer once the bytes are in the target.
  return receiveAnswer().is(answerCodeOf(REQ_POWER_UP), 1) ? 0 : -1;
}

int IcdReadReg(int code, uint32_t& value) {
  IcdCheckLink();
  // The first data byte is the status, the second the value; nothing else is
  // examined.
  value = exchange(static_cast<uint8_t>(code)).data[1];
  return 0;
}

int IcdWriteReg(int number, uint8_t value) {
  IcdCheckLink();
  const Answer answer = exchange(REQ_WRITE_REGISTER, {static_cast<uint8_t>(0x80 + (number & 0x0F)), value});
  return answer.code == 0x53 && answer.length >= 1 && answer.data[0] == STATUS_OK ? 0 : -1;
}

int IcdReadCoreRegs(uint32_t values[CORE_REGISTER_COUNT]) {
  IcdCheckLink();
  for (int i = 0; i < CORE_REGISTER_COUNT; ++i) {
    IcdReadReg(READ_REGISTER_BASE + i, values[i]);
  }
  return 0;
}

int IcdGetPC() {
  IcdCheckLink();
  uint32_t high = 0;
  // The monitor wants PCATH asked for three times; the last answer counts.
  for (int i = 0; i < 3; ++i) {
    IcdReadReg(READ_REGISTER_BASE + REGISTER_PCATH, high);
  }
  uint32_t low = 0;
  IcdReadReg(READ_REGISTER_BASE + REGISTER_PCATL, low);
  return static_cast<int>(((high & static_cast<uint32_t>(settings.pcHighMask)) << 8) + low);
}

int IcdStep() {
  IcdCheckLink();
  if (!exchange(REQ_STEP).is(answerCodeOf(REQ_STEP), 1)) {
    fatalError("Step Wath Failed,Please Check and try again.");
  }
  return 0;
}

int IcdRun() {
  IcdCheckLink();
  if (writeBreakCell(breakpointAddress) != 0) {
    return -1;
  }
  if (!exchange(REQ_RUN).is(answerCodeOf(REQ_RUN), 1)) {
    fatalError("Run Failed ,Please Check and try again.");
  }
  return 0;
}

int IcdRunTo(int address) {
  IcdCheckLink();
  if (writeBreakCell(address) != 0 && writeBreakCell(address) != 0) {
    // The console's own text; GCC flags the '0' beside a precision, which C
    // defines (it is ignored), so the check is silenced here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    consoleMessage(stdout, "Set Break Point Failed:%#0.4x\n", static_cast<unsigned>(address));
#pragma GCC diagnostic pop
    return -1;
  }
  if (!exchange(REQ_RUN).is(answerCodeOf(REQ_RUN), 1)) {
    fatalError("Run Failed ,Please check and try again.");
  }
  // Back to back until the target halts; the abort check lets a halt or stop
  // from the IDE (or the end of the session) end the wait.
  while (IcdQueryHalted() != 0) {
    IcdPollBreak();
  }
  return 0;
}

int IcdHalt() {
  IcdCheckLink();
  const Answer answer = exchange(REQ_HALT);
  if (answer.code != answerCodeOf(REQ_HALT)) {
    fatalError("Target Halt Failed!\n");
  }
  if (answer.length == 1 && answer.data[0] == STATUS_OK) {
    return 0;
  }
  std::string text = "Target Halt Failed,Error Code:";
  for (int i = 0; i < answer.length; ++i) {
    char hex[8];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    std::snprintf(hex, sizeof hex, "%0.2X", static_cast<unsigned>(answer.data[i]));
#pragma GCC diagnostic pop
    text += hex;
  }
  text += '\n';
  consoleMessage(stderr, "%s", text.c_str());
  return -1;
}

int IcdReset() {
  IcdCheckLink();
  if (IcdHalt() != 0) {
    return -1;
  }
  const uint32_t cleared[2] = {0, 0};
  if (IcdWriteData(settings.breakCell, 2, cleared) != 0) {
    return -1;
  }
  const Answer answer = exchange(REQ_RESET);
  if (answer.code != answerCodeOf(REQ_RESET) || answer.length != 1) {
    fatalError("Target Reset Failed!\n");
  }
  if (answer.data[0] != STATUS_OK) {
    consoleMessage(stderr, "Error Code:0x%x\n", static_cast<unsigned>(answer.data[0]));
    return -1;
  }
  return 0;
}

}  // namespace icdserver
