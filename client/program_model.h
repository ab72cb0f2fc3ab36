// What the front ends know of the debugged program from its object file and
// source directory, without asking the server: the program words and their
// instruction classes, the line entries and the address ranges of each line,
// the routines and labels, the data symbols, and the equates of the source
// directory's .equ files. icdclient and icddap both read it; source-level
// stepping plans its runs on it (client/code_flow.h, client/target_control.h).
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "objlib/instruction_classes.h"

namespace m16 {
struct coff_object;
}

namespace icdclient {

/// A source position as the server names it: the base name of the file and
/// the line.
struct SourceLine {
  std::string file;
  int line = 0;
  bool operator==(const SourceLine&) const = default;
};

/// Consecutive program words that belong to one source line: [start, end).
/// A line may have several ranges (code the compiler placed apart).
struct LineRange {
  SourceLine where;
  uint32_t start = 0;
  uint32_t end = 0;
};

/// A routine of the object (a function symbol with its size).
struct Routine {
  std::string name;
  uint32_t start = 0;
  uint32_t words = 0;
};

struct DataSymbol {
  std::string name;
  uint32_t address = 0;
};

/// Which of the files an object's line entries name lie in a source
/// directory, looked up as the server looks them up (the directory, then its
/// parent).
struct SourceCheck {
  std::vector<std::string> found;
  std::vector<std::string> missing;
};

/// Files as a message names them: "delay.c, main.c", eight at most and then
/// how many more.
std::string fileList(const std::vector<std::string>& files);

class ProgramModel {
 public:
  /// Word addresses the model holds: a 15-bit program counter's reach.
  static constexpr uint32_t kAddressSpace = 0x8000;

  /// Reads the object; false with the reader's message in error when it
  /// cannot be read or is malformed (nothing is printed).
  bool load(const std::string& objectPath, std::string& error);
  /// The same, handing the object to alsoRead too (the typed symbols), so
  /// that one reading of the file feeds both.
  bool load(const std::string& objectPath, std::string& error,
            const std::function<void(const m16::coff_object&)>& alsoRead);
  /// The same from the object's bytes (name is used in messages only).
  bool loadBytes(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error);
  bool loaded() const { return loaded_; }

  /// Reads "HEX NAME" lines of every .equ file in dir (sorted by name);
  /// unreadable or malformed lines are skipped.
  void loadEquates(const std::string& dir);

  /// Decides user code as the server does: a line is user code when its file
  /// lies in sourceDir or its parent; every other line is library code, which
  /// the server never stops in.
  void setSourceDirectory(const std::string& sourceDir);
  /// The object's files against a directory, without changing the model.
  SourceCheck checkSources(const std::string& sourceDir) const;
  /// Every file named by a line entry, in name order.
  std::vector<std::string> sourceFiles() const;
  /// The lines of a file that have a line entry, in order.
  std::vector<int> codeLines(const std::string& file) const;

  // --- program words ---
  /// The program word at a word address, if the object holds one.
  std::optional<uint16_t> word(uint32_t address) const;
  /// The instruction class of the word at the address (plain when there is none).
  m16::isa::flow_class classAt(uint32_t address) const;
  /// The instruction's text at a word address as a user reads it ("MOV R0,
  /// #0x4": blanks for tabs, no line end); empty when there is no word there
  /// or it decodes to no instruction.
  std::string instructionAt(uint32_t address) const;

  // --- lines ---
  /// The line entry at exactly this address, as the server looks it up.
  const SourceLine* lineAt(uint32_t address) const;
  /// The range of one line that holds the address.
  const LineRange* rangeAt(uint32_t address) const;
  /// The lowest address of a line, as the server's breakpoint command finds
  /// it (file compared by base name).
  std::optional<uint32_t> addressOfLine(const std::string& file, int line) const;
  /// True when the line at the address is user code (see setSourceDirectory).
  bool isUserCode(uint32_t address) const;
  bool isUserFile(const std::string& file) const { return userFiles_.count(file) != 0; }

  // --- routines and symbols ---
  /// The routine whose extent holds the address.
  const Routine* routineAt(uint32_t address) const;
  /// A name for the code at an address: its routine, else the nearest code
  /// label before it, else the routine a jump there leads to; empty when none.
  std::string nameAt(uint32_t address) const;
  /// True when a code symbol (routine or label) names the address.
  bool labelled(uint32_t address) const { return labels_.count(address) != 0; }
  const std::vector<DataSymbol>& dataSymbols() const { return data_; }
  const std::vector<DataSymbol>& equates() const { return equates_; }

  // --- flow facts of the whole program ---
  /// True when some JMP or CALL of the program has the address's low 12
  /// bits as its target (the page comes from the run-time PCH, so any page).
  bool branchTarget(uint32_t address) const { return targets_.test(address & 0x0FFF); }
  /// True when some word writes the program counter's low byte: a computed
  /// jump, whose targets no static reading can bound.
  bool computedJumps() const { return computedJumps_; }
  /// The 4K pages that hold program words.
  const std::set<int>& codePages() const { return pages_; }

 private:
  bool take(const std::unique_ptr<m16::coff_object>& object, const std::string& messages, std::string& error);

  bool loaded_ = false;
  std::vector<uint16_t> words_;  ///< by word address, kAddressSpace entries
  std::vector<bool> present_;
  std::map<uint32_t, SourceLine> lines_;
  std::vector<LineRange> ranges_;  ///< by start address
  std::set<std::string> userFiles_;
  std::map<uint32_t, Routine> routines_;    ///< by start address
  std::map<uint32_t, std::string> labels_;  ///< every code symbol, by address
  std::vector<DataSymbol> data_;
  std::vector<DataSymbol> equates_;
  std::bitset<0x1000> targets_;
  bool computedJumps_ = false;
  std::set<int> pages_;
};

}  // namespace icdclient
