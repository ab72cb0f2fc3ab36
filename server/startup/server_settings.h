// The command-line settings of icdserver, written once at start-up before any
// other thread exists and read everywhere afterwards without locking.
#pragma once

#include <string>

namespace icdserver {

struct ServerSettings {
  int requestPort = 0;
  int eventPort = 0;
  /// Project directory: equate files, and where user source files must exist.
  std::string sourceDir;
  std::string objectPath;
  /// Program memory size in words; its last 8 words are the reserved area.
  int programMemorySize = 0;
  bool bankedRam = false;
  long ramBankCount = 2;
  long sfrBankCount = 1;
  /// Data address of the monitor's 2-byte break-address cell.
  int breakCell = 0x7E;
  /// Mask of the program counter's high byte (13, 14 or 15-bit PC).
  int pcHighMask = 0x1F;
};

extern ServerSettings settings;

}  // namespace icdserver
