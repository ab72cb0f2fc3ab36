// Commands that show and change the halted target's memory, registers and
// variables, and the current source position. Each takes the argument text
// and always answers on the request channel.
#pragma once

#include <cstdint>
#include <string>

namespace icdserver {

int ramListing(const std::string& arguments);          ///< index 3 (and 5, in refresh mode 2)
int readDataRange(const std::string& arguments);       ///< index 4
int currentPosition(const std::string& arguments);     ///< index 6
int currentFile(const std::string& arguments);         ///< index 7
int readEepromWords(const std::string& arguments);     ///< index 8, "EEPROM$" listing
int readDataEepromWords(const std::string& arguments); ///< index 9, "DEE$" listing
int coreRegisters(const std::string& arguments);       ///< index 10
int writeDataByte(const std::string& arguments);       ///< index 14
int watchVariable(const std::string& arguments);       ///< index 21
int programCounter(const std::string& arguments);      ///< index 25
int writeCoreRegister(const std::string& arguments);   ///< index 26

/// The most values a range or EEPROM read takes: the ICD addresses data
/// memory and EEPROM with 16 bits, so more would only repeat addresses.
/// Larger counts are cut to it.
constexpr int READ_COUNT_LIMIT = 0x10000;

/// The target-state cache cell of a data address, or null when the address
/// is not cached (outside the images of the layout in use).
uint32_t* cacheCellOf(int address);

}  // namespace icdserver
