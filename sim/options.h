// The command line of icdsim.
#pragma once

#include <optional>
#include <string>

#include "common/net.h"
#include "sim/faults.h"

namespace icdsim {

struct Options {
  std::string object;                  ///< --object: the program
  std::optional<long> programWords;    ///< --program-words
  std::string core;                    ///< --core: "01", "02" or anything else
  int ramBanks = 2;                    ///< --ram-banks
  int sfrBanks = 1;                    ///< --sfr-banks
  bool highBreak = false;              ///< --high-break
  bool pc14 = false;                   ///< --pc14
  bool pc15 = false;                   ///< --pc15
  std::string eepromFile;              ///< --eeprom
  std::optional<long> eepromWords;     ///< --eeprom-words
  double supply = 5.0;                 ///< --supply, volts
  double mips = 0;                     ///< --mips, 0 = free-running
  std::string trace;                   ///< --trace
  std::string link;                    ///< --link
  std::optional<m16net::Endpoint> listen;  ///< --listen: the line on TCP
  bool exitOnHangup = false;           ///< --exit-on-hangup
  std::string coverage;                ///< --coverage: lcov tracefile written at the end
  std::string profile;                 ///< --profile: instruction counts written at the end
  std::string sourceDir;               ///< --source-dir: where the coverage's source files are
  Faults faults;
};

enum class Action { Serve, Help, Version, UsageError };

/// Reads the arguments after the program name. UsageError leaves a message
/// in error.
Action parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

/// The text of --help.
const char* usageText();

/// Break cell, banked layout and PC width as the server derives them from
/// the same settings.
uint16_t breakCellOf(const Options& options);
uint8_t pcHighMaskOf(const Options& options);
bool bankedOf(const Options& options);

}  // namespace icdsim
