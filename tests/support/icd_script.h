// The ICD operations as a scripted ICD sees them: each helper appends the
// exact frames of one operation (requests expected, answers sent) to the
// script, so that tests of the commands can spell out a session exchange by
// exchange.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/scripted_icd.h"

namespace icdserver::testing {

class IcdScript {
 public:
  static constexpr uint8_t OK = 'U';
  static constexpr uint8_t BAD = 'N';

  /// pcHighMask and breakCell as the server's settings have them.
  explicit IcdScript(ScriptedIcd& icd, int pcHighMask = 0x1F, int breakCell = 0x7E)
      : icd_(icd), pcHighMask_(pcHighMask), breakCell_(breakCell) {}

  ScriptedIcd& icd() { return icd_; }

  /// IcdQueryHalted, answered halted or running.
  IcdScript& query(bool halted = true);
  /// IcdGetPC reading pc: PCATH three times, then PCATL.
  IcdScript& pc(int pc);
  /// IcdReadReg of one read code.
  IcdScript& reg(int code, uint8_t value);
  /// IcdReadData in chunks of 128; status is the data frames' status byte.
  IcdScript& readData(int address, const Bytes& values, uint8_t status = OK);
  /// IcdWriteData: header, chunks of at most 64, completion.
  IcdScript& writeData(int address, const Bytes& values, uint8_t completion = OK);
  /// IcdReadBlockEE in chunks of 64; status is the data frames' status byte.
  IcdScript& readEeprom(int address, const std::vector<uint16_t>& words, uint8_t status = OK);
  IcdScript& writeReg(int number, uint8_t value, uint8_t status = OK);
  IcdScript& step();
  /// IcdRun with the breakpoint in the break cell.
  IcdScript& run(int breakpoint);
  /// IcdRunTo: the break cell, the run, then `running` queries answered
  /// "running" before the one answered "halted".
  IcdScript& runTo(int address, int running = 0);
  IcdScript& halt(uint8_t status = OK);
  /// IcdReset: halt, break cell cleared, reset.
  IcdScript& reset(uint8_t status = OK);
  /// VddSampling measuring tenths of a volt.
  IcdScript& vdd(uint8_t tenths);
  /// Runs action on the script's thread before the next step.
  IcdScript& then(std::function<void()> action);

 private:
  IcdScript& breakCell(int address);

  ScriptedIcd& icd_;
  int pcHighMask_;
  int breakCell_;
};

}  // namespace icdserver::testing
