/*
 * Owns the debug tables and the storage behind them. Records and copied texts are appended to
 * deques that live for the whole process; the tables and the variable list hold pointers into
 * those deques. Lookups either find an exact key or scan in key order. The source-file check tries
 * sourceDir first and then its parent. reset_debug_tables clears the tables and frees all storage,
 * so every pointer handed out before the reset is invalid afterwards.
 */
#include "server/debuginfo/debug_tables.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>

#include "server/startup/server_settings.h"

namespace icdserver {

std::map<int32_t, const line_record*> line_table;
std::map<int32_t, uint32_t> code_word_table;
// A singly linked list threaded through each record's next field; add_variable prepends, so the
// newest record is always at the head.
variable_record* variable_list = nullptr;

namespace {

// Records and texts live until the process ends; deques keep their addresses
// stable as they grow.
std::deque<line_record>& line_records() {
  // A function-local static is built on first use, so callers in other translation units never
  // reach it before it is constructed.
  static std::deque<line_record> records;
  return records;
}

std::deque<variable_record>& variable_records() {
  static std::deque<variable_record> records;
  return records;
}

std::deque<std::string>& kept_texts() {
  static std::deque<std::string> texts;
  return texts;
}

bool ends_in_separator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// A directory is not a source file, although fopen opens one on some systems.
bool file_opens(const std::string& path) {
  std::error_code error;
  // The error_code overload reports a failed status check as "not a directory" instead of
  // throwing, so the fopen attempt below decides the result.
  if (std::filesystem::is_directory(path, error)) {
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    return false;
  }
  std::fclose(file);
  return true;
}

}  // namespace

const line_record* make_line_record(const char* file, uint32_t line) {
  // emplace_back on a deque never moves existing elements, so pointers returned earlier stay valid
  // until reset_debug_tables runs.
  return &line_records().emplace_back(line_record{file, line});
}

variable_record* make_variable_record(const char* name, const char* module, int32_t address) {
  return &variable_records().emplace_back(variable_record{name, module, address, nullptr});
}

// The returned pointer belongs to the string stored in the deque, not to the argument, and that
// element is never moved.
const char* keep_text(std::string text) { return kept_texts().emplace_back(std::move(text)).c_str(); }

void reset_debug_tables() {
  line_table.clear();
  code_word_table.clear();
  variable_list = nullptr;
  line_records().clear();
  variable_records().clear();
  kept_texts().clear();
}

void add_variable(variable_record* record) {
  record->next = variable_list;
  variable_list = record;
}

const variable_record* find_variable(const char* module, const char* name) {
  for (const variable_record* r = variable_list; r != nullptr; r = r->next) {
    // A null module matches a record by name alone, whatever that record's module is; a given
    // module skips every record whose module is null.
    if (module == nullptr) {
      if (r->name != nullptr && std::strcmp(r->name, name) == 0) {
        return r;
      }
    } else if (r->module != nullptr && r->name != nullptr && std::strcmp(r->module, module) == 0 &&
               std::strcmp(r->name, name) == 0) {
      return r;
    }
  }
  return nullptr;
}

const line_record* line_at_address(int32_t address) {
  auto it = line_table.find(address);
  return it == line_table.end() ? nullptr : it->second;
}

int32_t address_of_line(const char* file, int line) {
  const char* base = path_base_name(file);
  // line_table is ordered by address, so the first record that matches gives the lowest address;
  // only base names are compared, so "C:\\proj\\src/main.c" matches a record for "main.c".
  for (const auto& [address, record] : line_table) {
    if (record->line == static_cast<uint32_t>(line) && std::strcmp(record->file, base) == 0) {
      return address;
    }
  }
  return -1;
}

uint32_t code_word_at(int32_t address) {
  auto it = code_word_table.find(address);
  // A stored value of 0xFFFF reads the same as an address with no entry.
  return it == code_word_table.end() ? 0xFFFF : it->second;
}

int source_missing(const char* file) { return source_file_exists(file) <= 0 ? 1 : 0; }

int source_file_exists(const char* name) {
  const std::string& dir = settings.sourceDir;
  // Candidate paths are built without a length limit.
  const std::string first = ends_in_separator(dir) ? dir + name : dir + "/" + name;
  if (file_opens(first)) {
    return 1;
  }
  // The parent already ends in a separator, so the name is appended directly, e.g. "/home/u/" +
  // "util.c"; a directory with no parent, such as "src", gets only the first candidate.
  if (std::optional<std::string> parent = parent_directory(dir)) {
    if (file_opens(*parent + name)) {
      return 1;
    }
  }
  return 0;
}

const char* path_base_name(const char* path) {
  const char* base = path;
  // Every character is scanned, and base moves past each separator found; "dir/" therefore yields
  // a pointer to the terminator, an empty name.
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      base = p + 1;
    }
  }
  return base;
}

}  // namespace icdserver
