/*
 * Builds a picture of the program from a COFF object without asking the server. readQuietly runs
 * the object reader with its reports caught in a string and its exit calls trapped, so a bad
 * object yields no object and a message. take then resets the model, copies the program-memory
 * words into an image indexed by word address, and keys the line entries by word address. It folds
 * adjacent entries of one line into sorted ranges, scans every word for branch targets, computed
 * jumps and pages, and collects routines, labels and data symbols. setSourceDirectory and
 * loadEquates read lines_ and data_, so they belong after a successful load.
 */
#include "client/program_model.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>

#include "common/source_dirs.h"
#include "objlib/coff_format.h"
#include "objlib/coff_reader.h"
#include "objlib/disassembler.h"
#include "objlib/exit_trap.h"
#include "objlib/messages.h"

namespace icdclient {

namespace {

using m16::isa::flow_class;

// The reader reports on standard output by default, which is icddap's
// protocol channel and icdclient's transcript: its messages are kept here
// instead and handed back as the error.
std::string* g_messages = nullptr;

// Joins every non-warning report into the string g_messages points to, separated by "; ", and
// drops warnings; when no read is in progress the pointer is null and reports are discarded.
void keepReport(m16::report_kind kind, const char* message) {
  if (g_messages != nullptr && kind != m16::report_kind::warning) {
    if (!g_messages->empty()) {
      *g_messages += "; ";
    }
    *g_messages += message;
  }
}

// The global is pointed at messages before the sink is swapped, so no report made during the read
// is lost; the previous sink and a null pointer are restored afterwards, even when the read ends
// in one of the two caught exceptions.
template <typename Read>
std::unique_ptr<m16::coff_object> readQuietly(Read read, std::string& messages) {
  g_messages = &messages;
  const m16::report_sink previousSink = m16::set_report_sink(&keepReport);
  std::unique_ptr<m16::coff_object> object;
  try {
    // The trap lives only for the read; a reader that gives up ends in library_exit_error, which
    // leaves object null with whatever reports were gathered as the message.
    m16::scoped_exit_trap trap;
    object = read();
  } catch (const m16::library_exit_error&) {
  } catch (const std::bad_alloc&) {
    messages = "out of memory";
  }
  m16::set_report_sink(previousSink);
  g_messages = nullptr;
  return object;
}

// Cuts at the last '/' or '\\', so "a/b\\c.c" gives "c.c", a path without either is returned
// whole, and a trailing separator gives an empty name.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool fileOpens(const std::string& path) { return std::ifstream(path, std::ios::binary).is_open(); }

// Whether the server finds a source file: "%s/%s" (or "%s%s" after a
// separator) in the directory, then in its parent.
bool serverFinds(const std::string& dir, const std::string& file) {
  const bool separated = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
  // "src" and "main.c" give "src/main.c"; "src/" and "main.c" give "src/main.c" too.
  if (fileOpens(dir + (separated ? "" : "/") + file)) {
    return true;
  }
  const std::optional<std::string> parent = m16paths::parent_directory(dir);
  // The parent comes back with its trailing separator ("demo/src" gives "demo/"), so the file is
  // appended directly; a directory with no parent, such as "src", is found nowhere else.
  return parent && fileOpens(*parent + file);
}

// Storage classes that take keeps; the last is kept only for symbols in program memory.
constexpr uint8_t kExternal = 2;
constexpr uint8_t kStatic = 3;
constexpr uint8_t kLabel = 6;

}  // namespace

// Ten files give the first eight joined by ", " and then " and 2 more"; no files give an empty
// string.
std::string fileList(const std::vector<std::string>& files) {
  std::string text;
  for (size_t i = 0; i < files.size() && i < 8; ++i) {
    text += (i == 0 ? "" : ", ") + files[i];
  }
  if (files.size() > 8) {
    text += " and " + std::to_string(files.size() - 8) + " more";
  }
  return text;
}

// An empty alsoRead, so nothing besides the model sees the object.
bool ProgramModel::load(const std::string& objectPath, std::string& error) { return load(objectPath, error, {}); }

bool ProgramModel::load(const std::string& objectPath, std::string& error,
                        const std::function<void(const m16::coff_object&)>& alsoRead) {
  std::string messages;
  auto object = readQuietly([&] { return m16::read_object_file(objectPath); }, messages);
  // The error is the reader's own reports when there are any, else "cannot read" and the path.
  if (!take(object, messages.empty() ? "cannot read " + objectPath : messages, error)) {
    return false;
  }
  // Called only after take succeeded, so alsoRead sees the same object the model was built from.
  if (alsoRead) {
    alsoRead(*object);
  }
  return true;
}

bool ProgramModel::loadBytes(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string messages;
  auto object = readQuietly([&] { return m16::read_object_bytes(name, bytes.data(), bytes.size()); }, messages);
  return take(object, messages.empty() ? "cannot read " + name : messages, error);
}

// Assigning a fresh model first means a failed read leaves every table empty and loaded() false,
// never a mix of two objects.
bool ProgramModel::take(const std::unique_ptr<m16::coff_object>& object, const std::string& messages,
                        std::string& error) {
  *this = ProgramModel();
  if (!object) {
    error = messages;
    return false;
  }
  // Absent words hold 0xFFFF, but word() consults present_, so that value is never handed out.
  words_.assign(kAddressSpace, 0xFFFF);
  present_.assign(kAddressSpace, false);
  for (const m16::coff_section* section = object->first_section; section != nullptr; section = section->next) {
    if (!section->in_program_memory()) {
      continue;
    }
    if (section->image) {
      uint32_t byteAddress = section->address;
      uint16_t w = 0;
      // Walks the image two bytes at a time until read_word fails; word_address turns each byte
      // address into the word address the model is indexed by, and words at or beyond
      // kAddressSpace are dropped.
      while (object->cls->read_word(*section->image, byteAddress, &w)) {
        const auto address = static_cast<uint32_t>(m16::word_address(object->cls, byteAddress));
        if (address < kAddressSpace) {
          words_[address] = w;
          present_[address] = true;
        }
        byteAddress += 2;
      }
    }
    for (const m16::coff_linenum* entry = section->first_line; entry != nullptr; entry = entry->next) {
      // As the server enters them: by word address, a later entry replacing
      // an earlier one at the same address.
      lines_[static_cast<uint32_t>(m16::word_address(object->cls, entry->address))] =
          SourceLine{baseName(m16::line_file_name(entry->symbol)), static_cast<int>(entry->line)};
    }
  }

  for (const auto& [address, where] : lines_) {
    if (!ranges_.empty() && ranges_.back().end == address && ranges_.back().where == where) {
      ranges_.back().end = address + 1;
    } else {
      ranges_.push_back(LineRange{where, address, address + 1});
    }
  }

  for (uint32_t a = 0; a < kAddressSpace; ++a) {
    if (!present_[a]) {
      continue;
    }
    // The 4K page of the word: address 0x1234 is in page 1.
    pages_.insert(static_cast<int>(a >> 12));
    const flow_class c = m16::isa::flow_class_of(words_[a]);
    if (c == flow_class::call || c == flow_class::jump) {
      // targets_ has 0x1000 bits indexed by the target as target_of gives it; branchTarget tests
      // an address's low 12 bits against it.
      targets_.set(static_cast<size_t>(m16::isa::target_of(words_[a])));
    }
    // One word that writes the program counter is enough to mark the whole program.
    computedJumps_ = computedJumps_ || m16::isa::writes_pc(words_[a]);
  }

  std::set<std::string> seen;
  for (const m16::coff_symbol* symbol = object->first_symbol; symbol != nullptr; symbol = symbol->next) {
    // Skips unnamed symbols, names starting with '.', symbols without a section and storage
    // classes other than the three above.
    if (symbol->name == nullptr || symbol->name[0] == '.' || symbol->section == nullptr ||
        (symbol->storage_class != kExternal && symbol->storage_class != kStatic &&
         !(symbol->storage_class == kLabel && symbol->section->in_program_memory()))) {
      continue;
    }
    // A routine needs a function derived type and a nonzero size, and its extent is in words: 8
    // bytes give 4 words. emplace keeps the first code symbol met at an address.
    if (symbol->section->in_program_memory()) {
      // Code symbols hold word addresses; a function's size is in bytes.
      if (const uint32_t bytes = m16::function_size_bytes(*symbol);
          (symbol->derived_type & 7) == m16::coff::DERIVED_FUNCTION && bytes != 0) {
        routines_[symbol->value] = Routine{symbol->name, symbol->value, bytes / 2};
      }
      labels_.emplace(symbol->value, symbol->name);
    } else if (seen.insert(symbol->name).second) {
      data_.push_back(DataSymbol{symbol->name, symbol->value});
    }
  }
  // Set only once every table is filled, after the reset at the top cleared it.
  loaded_ = true;
  return true;
}

// A directory that cannot be read leaves ec set and the list empty; files are sorted so equates
// come in the same order on every run.
void ProgramModel::loadEquates(const std::string& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".equ") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::set<std::string> seen;
  // Seeding the set with the data symbols keeps an equate from repeating a data symbol's name or
  // an earlier equate's.
  for (const DataSymbol& d : data_) {
    seen.insert(d.name);
  }
  constexpr size_t kMaxEquates = 4096;
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string line;
    // Reading stops once 4096 equates are held in all; within a file it stops at the first line of
    // 256 characters or more.
    while (equates_.size() < kMaxEquates && std::getline(in, line) && line.size() < 256) {
      char name[128];
      unsigned address = 0;
      // "1F COUNT" gives address 0x1F and name COUNT; a line without both fields adds nothing.
      if (std::sscanf(line.c_str(), "%x %127s", &address, name) == 2 && seen.insert(name).second) {
        equates_.push_back(DataSymbol{name, address});
      }
    }
  }
}

// Replaces the previous user files entirely; files come from ranges_, so this belongs after a
// load.
void ProgramModel::setSourceDirectory(const std::string& sourceDir) {
  userFiles_.clear();
  for (const std::string& file : checkSources(sourceDir).found) {
    userFiles_.insert(file);
  }
}

SourceCheck ProgramModel::checkSources(const std::string& sourceDir) const {
  SourceCheck check;
  for (const std::string& file : sourceFiles()) {
    (!file.empty() && serverFinds(sourceDir, file) ? check.found : check.missing).push_back(file);
  }
  return check;
}

std::vector<std::string> ProgramModel::sourceFiles() const {
  std::set<std::string> files;
  // Every file with a line entry has a range, so ranges_ names them all; the set removes
  // duplicates and sorts by name.
  for (const LineRange& r : ranges_) {
    files.insert(r.where.file);
  }
  return {files.begin(), files.end()};
}

std::vector<int> ProgramModel::codeLines(const std::string& file) const {
  std::set<int> lines;
  for (const auto& [address, where] : lines_) {
    if (where.file == file) {
      lines.insert(where.line);
    }
  }
  return {lines.begin(), lines.end()};
}

std::optional<uint16_t> ProgramModel::word(uint32_t address) const {
  // Also answers nullopt on an unloaded model, whose present_ is empty.
  if (address >= present_.size() || !present_[address]) {
    return std::nullopt;
  }
  return words_[address];
}

m16::isa::flow_class ProgramModel::classAt(uint32_t address) const {
  const std::optional<uint16_t> w = word(address);
  return w ? m16::isa::flow_class_of(*w) : flow_class::plain;
}

std::string ProgramModel::instructionAt(uint32_t address) const {
  const std::optional<uint16_t> w = word(address);
  return w ? m16::instruction_line(*w) : "";
}

const SourceLine* ProgramModel::lineAt(uint32_t address) const {
  const auto it = lines_.find(address);
  return it == lines_.end() ? nullptr : &it->second;
}

// upper_bound finds the first range starting after the address; ranges do not overlap, so only the
// one before it can hold the address. With [4,6) and [6,7), address 5 gives [4,6) and address 7
// gives null, since 7 is not below 7.
const LineRange* ProgramModel::rangeAt(uint32_t address) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                             [](uint32_t a, const LineRange& r) { return a < r.start; });
  if (it == ranges_.begin()) {
    return nullptr;
  }
  --it;
  return address < it->end ? &*it : nullptr;
}

std::optional<uint32_t> ProgramModel::addressOfLine(const std::string& file, int line) const {
  const std::string base = baseName(file);
  // Ranges are in address order, so the first match is the lowest start of that line.
  for (const LineRange& r : ranges_) {
    if (r.where.line == line && r.where.file == base) {
      return r.start;
    }
  }
  return std::nullopt;
}

bool ProgramModel::isUserCode(uint32_t address) const {
  const SourceLine* where = lineAt(address);
  return where != nullptr && isUserFile(where->file);
}

const Routine* ProgramModel::routineAt(uint32_t address) const {
  // The nearest routine starting at or before the address; with main at 1 of 4 words, address 5
  // gives 5 - 1 = 4, not below 4, so null.
  auto it = routines_.upper_bound(address);
  if (it == routines_.begin()) {
    return nullptr;
  }
  --it;
  return address - it->first < it->second.words ? &it->second : nullptr;
}

std::string ProgramModel::nameAt(uint32_t address) const {
  // The routine whose extent holds the address; else (code a routine
  // continues elsewhere, say in another page) the nearest label before it;
  // else, for code before every label such as the reset vector, the routine
  // its jump leads to.
  if (const Routine* routine = routineAt(address)) {
    return routine->name;
  }
  // Any label at or before the address, even one inside a routine that did not match.
  if (auto it = labels_.upper_bound(address); it != labels_.begin()) {
    return std::prev(it)->second;
  }
  if (const std::optional<uint16_t> w = word(address); w && m16::isa::flow_class_of(*w) == flow_class::jump) {
    const auto target = static_cast<uint32_t>(m16::isa::target_of(*w));
    if (const auto it = labels_.find(target); it != labels_.end()) {
      return it->second;
    }
  }
  return "";
}

}  // namespace icdclient
