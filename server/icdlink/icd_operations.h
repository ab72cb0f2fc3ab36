// The ICD's command set as the rest of the server sees it. Each operation is
// one or a few frame exchanges with the in-circuit debugger; all run on the
// main thread and block until done. Results are 0 for success and -1 for an
// answer that is not the expected one, unless stated otherwise; a link or
// frame failure ends the process with a fatal error inside the ICD link.
#pragma once

#include <cstdint>

namespace icdserver {

/// Register numbers of IcdWriteReg; IcdReadReg takes READ_REGISTER_BASE + number.
constexpr int REGISTER_PSW = 8;
constexpr int REGISTER_PCH = 9;
constexpr int REGISTER_PCATH = 10;  ///< high byte of the program counter
constexpr int REGISTER_PCATL = 11;  ///< low byte of the program counter
constexpr int READ_REGISTER_BASE = 0xA0;
constexpr int CORE_REGISTER_COUNT = 12;

/// Probes the serial ports (SerialPortNames, server/icdlink/com_port.h) and
/// keeps the first one whose device answers as the ICD's, in icdPort. 0 when
/// found, -1 when no port answered.
int IcdFindAndOpen();

/// Switches the target's supply on.
int IcdPowerUp();
/// Sets the supply voltage; the ICD gets volts x 10, truncated, in one byte.
/// -1, with nothing sent, for a voltage that byte cannot carry (below 0,
/// above 25.5 V, not a number).
int IcdSetVoltage(double volts);
/// Measures the supply voltage into volts.
int VddSampling(double& volts);
/// 0 when the target is halted, -1 otherwise.
int IcdQueryHalted();

/// Reads count 16-bit EEPROM words from address into words[0..count-1].
int IcdReadBlockEE(int address, int count, uint32_t* words);
/// Reads count data-memory bytes from address into values[0..count-1].
int IcdReadData(int address, int count, uint32_t* values);
/// The data-memory byte at address (0..255).
uint32_t IcdReadDataByte(int address);
/// Writes the low bytes of values[0..count-1] to data memory from address.
/// count is 0..255 (the request carries it in one byte); -1 otherwise.
int IcdWriteData(int address, int count, const uint32_t* values);

/// Reads the register with read code READ_REGISTER_BASE..READ_REGISTER_BASE+11 into value. Always 0.
int IcdReadReg(int code, uint32_t& value);
/// Writes value into register number (0..11).
int IcdWriteReg(int number, uint8_t value);
/// Reads the twelve registers, in number order, into values. Always 0.
int IcdReadCoreRegs(uint32_t values[CORE_REGISTER_COUNT]);
/// The program counter: ((PCATH & pcHighMask) << 8) + PCATL.
int IcdGetPC();

/// Executes one instruction. 0 (a failure is fatal).
int IcdStep();
/// Writes breakpointAddress into the break cell and resumes the target; does not wait.
int IcdRun();
/// Writes address into the break cell, resumes the target and waits until it
/// halts, calling IcdPollBreak between the status queries.
int IcdRunTo(int address);
int IcdHalt();
/// Halts the target, clears the break cell and resets the target.
int IcdReset();

/// The abort check, called between exchanges of long waits. When any queued
/// IDE request begins with "halt" or "stop" (or the session is ending),
/// throws CommandAbandoned (server/icdlink/abandon.h), which the main loop
/// catches at its recovery point; otherwise returns.
void IcdPollBreak();

}  // namespace icdserver
