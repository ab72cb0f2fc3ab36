/*
 * Builds a CodeMap of program-memory line entries, line starts, labels and routines from a COFF
 * object, then turns per-address execution counts into an lcov tracefile and a text profile. The
 * constructor sorts every list by word address, so lookups binary-search them through
 * lastAtOrBefore. writeCoverage groups line starts and routines by source file, and writeProfile
 * totals the counts per routineAt name. Addresses past the end of executions count as zero.
 */
#include "sim/reports.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "objlib/coff_format.h"
#include "objlib/coff_reader.h"
#include "objlib/disassembler.h"
#include "sim/machine.h"

namespace icdsim {

namespace {

// Accepted as a third storage class for labels, besides external and static.
constexpr uint8_t CLASS_LABEL = 6;

// Needs sorted ascending by key; gives the entry with the greatest key at or below address, or
// null. With keys 0x10 and 0x20, 0x1F finds the 0x10 entry and 0x0F finds none.
template <typename T>
const T* lastAtOrBefore(const std::vector<std::pair<uint32_t, T>>& sorted, uint32_t address) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), address,
                             [](uint32_t a, const std::pair<uint32_t, T>& e) { return a < e.first; });
  return it == sorted.begin() ? nullptr : &std::prev(it)->second;
}

// The instruction's text on one line, or what the word is when it is none.
std::string instruction(uint16_t word) {
  const std::string text = m16::instruction_line(word);
  return text.empty() ? "(undefined)" : text;
}

uint64_t countAt(const std::vector<uint64_t>& executions, uint32_t address) {
  return address < executions.size() ? executions[address] : 0;
}

}  // namespace

CodeMap::CodeMap(const m16::coff_object& object) {
  // The map sorts by address, so lines_ comes out sorted, as lastAtOrBefore needs.
  std::map<uint32_t, LineStart> lines;  // word address -> its line entry (a later entry replaces)
  for (const m16::coff_section* s = object.first_section; s != nullptr; s = s->next) {
    if (!s->in_program_memory()) {
      continue;
    }
    for (const m16::coff_linenum* e = s->first_line; e != nullptr; e = e->next) {
      // Line entries hold byte addresses, which are converted to word addresses for the object's
      // class.
      const uint32_t address = static_cast<uint32_t>(m16::word_address(object.cls, e->address));
      lines[address] = LineStart{address, m16::line_file_name(e->symbol), e->line};
    }
  }
  const LineStart* previous = nullptr;
  for (const auto& [address, entry] : lines) {
    lines_.emplace_back(address, entry);
    if (previous == nullptr || previous->address + 1 != address || previous->file != entry.file ||
        previous->line != entry.line) {
      lineStarts_.push_back(entry);
    }
    previous = &entry;
  }

  for (const m16::coff_symbol* s = object.first_symbol; s != nullptr; s = s->next) {
    if (s->name == nullptr || s->name[0] == '.' || s->section == nullptr || !s->section->in_program_memory() ||
        (s->storage_class != m16::coff::CLASS_EXTERNAL && s->storage_class != m16::coff::CLASS_STATIC &&
         s->storage_class != CLASS_LABEL)) {
      continue;
    }
    labels_.emplace_back(s->value, s->name);
    if ((s->derived_type & 7) == m16::coff::DERIVED_FUNCTION) {
      Routine r{s->name, s->value, m16::function_size_bytes(*s) / 2, "", 0};
      // A routine gets a file and line only when a line entry sits exactly at its first word;
      // otherwise writeCoverage leaves it out.
      if (const LineStart* at = lastAtOrBefore(lines_, s->value); at != nullptr && at->address == s->value) {
        r.file = at->file;
        r.line = at->line;
      }
      routines_.push_back(std::move(r));
    }
  }
  // A stable sort keeps symbol-table order among equal addresses, so lastAtOrBefore returns the
  // last of them.
  std::stable_sort(labels_.begin(), labels_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::stable_sort(routines_.begin(), routines_.end(),
                   [](const Routine& a, const Routine& b) { return a.first < b.first; });
}

std::string CodeMap::routineAt(uint32_t address) const {
  auto it = std::upper_bound(routines_.begin(), routines_.end(), address,
                             [](uint32_t a, const Routine& r) { return a < r.first; });
  // Only the routine starting nearest below is tried, and the unsigned difference must be below
  // its size in words; otherwise the nearest label names the address, else "-".
  if (it != routines_.begin() && address - std::prev(it)->first < std::prev(it)->words) {
    return std::prev(it)->name;
  }
  const std::string* label = lastAtOrBefore(labels_, address);
  return label != nullptr ? *label : "-";
}

std::string CodeMap::lineAt(uint32_t address) const {
  const LineStart* at = lastAtOrBefore(lines_, address);
  // Only an address that starts a line entry gets a file and line; words inside a line show "-".
  if (at == nullptr || at->address != address) {
    return "-";
  }
  return at->file + ":" + std::to_string(at->line);
}

void writeCoverage(std::ostream& out, const CodeMap& map, const std::vector<uint64_t>& executions,
                   const std::function<std::string(const std::string&)>& sourcePath) {
  struct File {
    std::map<uint32_t, uint64_t> lines;  // line -> count
    std::vector<const CodeMap::Routine*> routines;
  };
  std::map<std::string, File> files;
  for (const CodeMap::LineStart& start : map.lineStarts()) {
    uint64_t& count = files[start.file].lines[start.line];
    // A line with several starts reports its highest count, not their sum.
    count = std::max(count, countAt(executions, start.address));
  }
  for (const CodeMap::Routine& r : map.routines()) {
    if (!r.file.empty()) {
      files[r.file].routines.push_back(&r);
    }
  }
  for (const auto& [name, file] : files) {
    const std::string path = sourcePath(name);
    // An empty path from sourcePath leaves the file and its routines out of the tracefile.
    if (path.empty()) {
      continue;
    }
    out << "TN:\nSF:" << path << "\n";
    size_t routinesHit = 0;
    for (const CodeMap::Routine* r : file.routines) {
      out << "FN:" << r->line << "," << r->name << "\n";
    }
    for (const CodeMap::Routine* r : file.routines) {
      const uint64_t calls = countAt(executions, r->first);
      // A routine counts as called as often as its first word executed.
      routinesHit += calls != 0;
      out << "FNDA:" << calls << "," << r->name << "\n";
    }
    out << "FNF:" << file.routines.size() << "\nFNH:" << routinesHit << "\n";
    size_t linesHit = 0;
    for (const auto& [line, count] : file.lines) {
      linesHit += count != 0;
      out << "DA:" << line << "," << count << "\n";
    }
    out << "LF:" << file.lines.size() << "\nLH:" << linesHit << "\nend_of_record\n";
  }
}

void writeProfile(std::ostream& out, const CodeMap& map, const std::vector<uint64_t>& executions,
                  const std::vector<uint16_t>& program) {
  uint64_t total = 0;
  std::map<std::string, uint64_t> byRoutine;
  for (uint32_t a = 0; a < executions.size(); ++a) {
    if (executions[a] != 0) {
      total += executions[a];
      byRoutine[map.routineAt(a)] += executions[a];
    }
  }
  std::vector<std::pair<std::string, uint64_t>> routines(byRoutine.begin(), byRoutine.end());
  // Descending by count; equal counts keep the map's name order.
  std::stable_sort(routines.begin(), routines.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  char numbers[64];
  out << "# icdsim profile: instructions executed per routine and per program address\n";
  out << "# total " << total << " instructions\n";
  out << "#\n# instructions   share  routine\n";
  for (const auto& [name, count] : routines) {
    // total is never zero here, since only nonzero counts reach byRoutine.
    std::snprintf(numbers, sizeof numbers, "%14" PRIu64 "  %5.1f%%  ", count,
                  100.0 * static_cast<double>(count) / static_cast<double>(total));
    out << numbers << name << "\n";
  }
  out << "#\n# instructions  address  routine  line  instruction\n";
  for (uint32_t a = 0; a < executions.size(); ++a) {
    if (executions[a] == 0) {
      continue;
    }
    std::snprintf(numbers, sizeof numbers, "%14" PRIu64 "   0x%04x  ", executions[a], a);
    out << numbers << map.routineAt(a) << "  " << map.lineAt(a) << "  "
        << instruction(a < program.size() ? program[a] : ERASED_WORD) << "\n";
  }
}

}  // namespace icdsim
