/*
 * Reads the object file once into maps keyed by word address: program words, line entries,
 * function extents, code labels, and a list of data symbols; loadEquates then appends names from
 * .equ files that the object did not already give. The object reader reports through a global
 * sink, so load points that sink at a local string for the duration of the read and restores the
 * previous sink before any return. The lookup methods are const and only search the maps that load
 * filled.
 */
#include "client/dap/program_info.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "objlib/coff_format.h"
#include "objlib/coff_reader.h"
#include "objlib/disassembler.h"
#include "objlib/exit_trap.h"
#include "objlib/messages.h"

namespace icddap {

namespace {

// The reader reports on standard output by default, which is the adapter's
// protocol channel: its messages are kept here instead.
std::string* g_messages = nullptr;

// Warnings are dropped; each other message is appended, joined to earlier ones by "; ", so the
// error can carry several of them.
void keepReport(m16::report_kind kind, const char* message) {
  if (g_messages != nullptr && kind != m16::report_kind::warning) {
    if (!g_messages->empty()) {
      *g_messages += "; ";
    }
    *g_messages += message;
  }
}

std::string baseName(const char* path) {
  const std::string s = path != nullptr ? path : "";
  const size_t slash = s.find_last_of("/\\");
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string fileOf(const m16::coff_symbol* symbol) {
  if (symbol == nullptr) {
    return "";
  }
  for (const m16::coff_aux* aux = symbol->aux; aux != nullptr; aux = aux->next) {
    if (aux->kind == m16::coff::AUX_FILE && aux->file != nullptr) {
      return baseName(aux->file);
    }
  }
  return "";
}

constexpr uint8_t kExternal = 2;
constexpr uint8_t kStatic = 3;
constexpr uint8_t kLabel = 6;

}  // namespace

bool ProgramInfo::load(const std::string& objectPath, std::string& error) {
  std::string messages;
  // The target string is set before the sink is installed and cleared only after the old sink is
  // back, so keepReport never writes through a stale pointer.
  g_messages = &messages;
  const m16::report_sink previousSink = m16::set_report_sink(&keepReport);
  std::unique_ptr<m16::coff_object> object;
  try {
    m16::scoped_exit_trap trap;
    object = m16::read_object_file(objectPath);
  } catch (const m16::library_exit_error&) {
  } catch (const std::bad_alloc&) {
    // Both catches fall through with object empty, so the sink is restored on these paths too and
    // the collected messages become the error.
    messages = "out of memory";
  }
  m16::set_report_sink(previousSink);
  g_messages = nullptr;
  if (!object) {
    error = messages.empty() ? "cannot read " + objectPath : messages;
    return false;
  }

  for (const m16::coff_section* section = object->first_section; section != nullptr; section = section->next) {
    if (!section->in_program_memory()) {
      continue;
    }
    if (section->image) {
      uint32_t address = section->address;
      uint16_t w = 0;
      // Words are read until read_word fails; the byte address steps by 2, and each word is stored
      // under its word address so that it matches the keys used for line entries and symbols.
      while (object->cls->read_word(*section->image, address, &w)) {
        words_[static_cast<uint32_t>(m16::word_address(object->cls, address))] = w;
        address += 2;
      }
    }
    for (const m16::coff_linenum* entry = section->first_line; entry != nullptr; entry = entry->next) {
      // When two entries share an address, the later one overwrites the earlier.
      lines_[static_cast<uint32_t>(m16::word_address(object->cls, entry->address))] =
          SourceLine{fileOf(entry->symbol), entry->line};
    }
  }
  std::set<std::string> seen;
  for (const m16::coff_symbol* symbol = object->first_symbol; symbol != nullptr; symbol = symbol->next) {
    // Kept are named symbols that have a section and whose name does not start with '.', with
    // storage class 2 or 3, or class 6 when they lie in program memory.
    if (symbol->name == nullptr || symbol->name[0] == '.' || symbol->section == nullptr ||
        (symbol->storage_class != kExternal && symbol->storage_class != kStatic &&
         !(symbol->storage_class == kLabel && symbol->section->in_program_memory()))) {
      continue;
    }
    if (symbol->section->in_program_memory()) {
      // Code symbols hold word addresses; a function's auxiliary entry holds
      // its size in bytes (at offset 4).
      if ((symbol->derived_type & 7) == m16::coff::DERIVED_FUNCTION) {
        for (const m16::coff_aux* aux = symbol->aux; aux != nullptr; aux = aux->next) {
          if (aux->kind == m16::coff::AUX_FUNCTION) {
            // Little-endian bytes 4 to 7; for example 0x20, 0, 0, 0 gives 32 bytes, which is
            // stored as an extent of 16 words.
            const uint32_t bytes = uint32_t{aux->bytes[4]} | uint32_t{aux->bytes[5]} << 8 |
                                   uint32_t{aux->bytes[6]} << 16 | uint32_t{aux->bytes[7]} << 24;
            functions_[symbol->value] = Extent{symbol->name, bytes / 2};
          }
        }
      }
      // emplace keeps the first label seen at an address.
      labels_.emplace(symbol->value, symbol->name);
    } else if (seen.insert(symbol->name).second) {
      data_.push_back(DataSymbol{symbol->name, symbol->value});
    }
  }
  return true;
}

// A directory that cannot be opened yields no files, because the error_code form does not throw;
// sorting makes the order of equates independent of the directory listing.
void ProgramInfo::loadEquates(const std::string& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".equ") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::set<std::string> seen;
  // Seeding with the object's data names means that an equate never duplicates a symbol the object
  // already gave.
  for (const DataSymbol& d : data_) {
    seen.insert(d.name);
  }
  constexpr size_t kMaxEquates = 4096;
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string line;
    // The whole run stops at 4096 equates, and a file stops being read at its first line of 256
    // characters or more.
    while (equates_.size() < kMaxEquates && std::getline(in, line) && line.size() < 256) {
      char name[128];
      unsigned address = 0;
      // "3F PORTA" gives address 0x3F and the name PORTA; a name already seen is skipped.
      if (std::sscanf(line.c_str(), "%x %127s", &address, name) == 2 && seen.insert(name).second) {
        equates_.push_back(DataSymbol{name, address});
      }
    }
  }
}

bool ProgramInfo::word(uint32_t address, uint16_t& value) const {
  const auto it = words_.find(address);
  if (it == words_.end()) {
    return false;
  }
  value = it->second;
  return true;
}

const SourceLine* ProgramInfo::lineAt(uint32_t address) const {
  const auto it = lines_.find(address);
  return it == lines_.end() ? nullptr : &it->second;
}

std::string ProgramInfo::routineAt(uint32_t address) const {
  // The function whose extent holds the address; else (code a function
  // continues elsewhere, say in another page) the nearest symbol before it.
  if (auto it = functions_.upper_bound(address); it != functions_.begin()) {
    --it;
    // upper_bound guarantees it->first <= address, so the subtraction cannot wrap; for a function
    // at 0x100 of 16 words, 0x10F names it, while 0x110 falls back to the nearest label at or
    // below 0x110.
    if (address - it->first < it->second.words) {
      return it->second.name;
    }
  }
  auto it = labels_.upper_bound(address);
  if (it == labels_.begin()) {
    return "";
  }
  --it;
  return it->second;
}

std::string ProgramInfo::instructionAt(uint32_t address) const {
  uint16_t w = 0;
  if (!word(address, w)) {
    return "";
  }
  char text[128] = "";
  m16::decode_instruction(w, text, sizeof text);
  return text;
}

}  // namespace icddap
