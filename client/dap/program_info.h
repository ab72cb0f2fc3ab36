// What icddap knows of the program from its object file and source
// directory, without asking the server: the program words (for the
// disassembly), the line entries (source locations of addresses), the
// routines (names of frames), the data symbols and the equates of the
// source directory's .equ files (the Variables scope).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace icddap {

struct SourceLine {
  std::string file;  ///< the file's name as the object gives it, without directories
  int line = 0;
};

struct DataSymbol {
  std::string name;
  uint32_t address = 0;
};

class ProgramInfo {
 public:
  /// Reads the object; false with the reader's message in error when it
  /// cannot be read or is malformed (the process goes on).
  bool load(const std::string& objectPath, std::string& error);
  /// Reads NAME lines ("HEX NAME") of every .equ file in dir; unreadable or
  /// malformed lines are skipped.
  void loadEquates(const std::string& dir);

  /// The program word at a word address, if the object holds one.
  bool word(uint32_t address, uint16_t& value) const;
  /// The line entry at a word address, if any.
  const SourceLine* lineAt(uint32_t address) const;
  /// The name of the function whose code holds the address, else of the
  /// nearest code symbol before it; empty when there is none.
  std::string routineAt(uint32_t address) const;
  /// The instruction's text at a word address; empty when there is no word
  /// there or it decodes to no instruction.
  std::string instructionAt(uint32_t address) const;

  const std::vector<DataSymbol>& dataSymbols() const { return data_; }
  const std::vector<DataSymbol>& equates() const { return equates_; }

 private:
  std::map<uint32_t, uint16_t> words_;
  std::map<uint32_t, SourceLine> lines_;
  struct Extent {
    std::string name;
    uint32_t words = 0;
  };
  std::map<uint32_t, Extent> functions_;     ///< by start address
  std::map<uint32_t, std::string> labels_;   ///< every code symbol, by address
  std::vector<DataSymbol> data_;
  std::vector<DataSymbol> equates_;
};

}  // namespace icddap
