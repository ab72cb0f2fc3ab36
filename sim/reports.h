// What the core executed, as reports for people and tools: an lcov
// tracefile of the program's source lines and routines (coverage), and the
// instructions executed per routine and per program address (profile). Both
// read the per-word execution counts (Machine::executions) against the
// object's line entries and symbols.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace m16 {
struct coff_object;
}

namespace icdsim {

/// The program's source lines and routines as its object describes them.
class CodeMap {
 public:
  /// The first word of a run of consecutive words on one source line. A line
  /// may have several runs (code placed apart, a line split by a jump).
  struct LineStart {
    uint32_t address;
    std::string file;  ///< the source file's name as the object gives it
    uint32_t line;
  };
  /// A function symbol with its extent, and the line of its first word.
  struct Routine {
    std::string name;
    uint32_t first;  ///< word address
    uint32_t words;  ///< 0 when the object gives no size
    std::string file;  ///< empty when its first word has no line entry
    uint32_t line;
  };

  explicit CodeMap(const m16::coff_object& object);

  const std::vector<LineStart>& lineStarts() const { return lineStarts_; }
  const std::vector<Routine>& routines() const { return routines_; }
  /// The routine whose extent holds the address, else the nearest code
  /// symbol before it; "-" when there is none.
  std::string routineAt(uint32_t address) const;
  /// "FILE:LINE" of the word's line entry; "-" when it has none.
  std::string lineAt(uint32_t address) const;

 private:
  std::vector<LineStart> lineStarts_;
  std::vector<Routine> routines_;  ///< by address
  std::vector<std::pair<uint32_t, std::string>> labels_;  ///< every code symbol, by address
  std::vector<std::pair<uint32_t, LineStart>> lines_;    ///< every line entry, by address
};

/// Writes an lcov tracefile: per source file SF, FN/FNDA (times each
/// routine's first word executed), FNF/FNH, DA (per line: times its first
/// word executed; the most of its runs when it has several), LF/LH.
/// sourcePath gives the path written for a file name of the object, or ""
/// to leave the file out.
void writeCoverage(std::ostream& out, const CodeMap& map, const std::vector<uint64_t>& executions,
                   const std::function<std::string(const std::string&)>& sourcePath);

/// Writes the profile: instructions per routine (most first) and per
/// executed program address (in address order), with the line and the
/// instruction of each address. program holds the words as executed.
void writeProfile(std::ostream& out, const CodeMap& map, const std::vector<uint64_t>& executions,
                  const std::vector<uint16_t>& program);

}  // namespace icdsim
