// An in-memory model of the ICD and its target for the fuzz target of the
// IDE protocol: the ICD operations and the state flushes of
// server/icdlink/icd_operations.h and target_state.h, answered from a small
// model (data memory, EEPROM, registers, a program counter that steps and
// runs to addresses). It checks what the server asks of it: counts and
// buffers within what the ICD link itself accepts, or the process aborts.
// After `budget` operations it ends the session (stopRequested), as an IDE
// that gives up would, so that no input keeps the server busy for long.
#pragma once

#include <cstdint>

namespace icdserver::testing {

struct ModelTarget {
  uint8_t data[0x10000];
  uint16_t eeprom[0x10000];
  uint8_t registers[12];  ///< R0..R7, PSW, PCH (10 and 11 come from pc)
  int pc;
  long operations;
  long budget;
};

/// The model; tests and fuzz targets set it up between runs.
ModelTarget& modelTarget();
/// Zeroes the model, puts the program counter at pc and allows budget operations.
void resetModelTarget(int pc, long budget);

}  // namespace icdserver::testing
